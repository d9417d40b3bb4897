// The battery's constant characteristics: breakpoint vectors, index limits and
// tables over temperature, state of charge and current.
//
// Tables of two or three inputs are stored first input fastest. Each grid
// below is written one row per breakpoint of its second input (SOC, labelled
// at the end of the line) and one column per breakpoint of its first input
// (labelled above the grid), which is exactly the storage order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace kivra::internal {

// Impedance tables: 6 currents x 11 SOC values per temperature layer, two
// layers (10 and 45 degC). The cell characteristics do not change with
// temperature, so the 45 degC layer repeats the 10 degC one.
inline constexpr uint32_t kImpLayerSize = 6 * 11;
using ImpedanceTable = std::array<double, 2 * kImpLayerSize>;

// Resistance grids are written in units of 1/1 400 000 ohm; each stored
// entry is that integer divided by 1 400 000.
template <std::size_t N>
constexpr ImpedanceTable ResistanceLayers(const int (&units)[N]) {
  static_assert(N == kImpLayerSize, "an impedance grid has 6 x 11 entries");
  ImpedanceTable table{};
  for (uint32_t k = 0; k < kImpLayerSize; ++k) {
    table[k] = static_cast<double>(units[k]) / 1400000.0;
    table[k + kImpLayerSize] = table[k];
  }
  return table;
}

template <std::size_t N>
constexpr ImpedanceTable CapacitanceLayers(const double (&farads)[N]) {
  static_assert(N == kImpLayerSize, "an impedance grid has 6 x 11 entries");
  ImpedanceTable table{};
  for (uint32_t k = 0; k < kImpLayerSize; ++k) {
    table[k] = farads[k];
    table[k + kImpLayerSize] = farads[k];
  }
  return table;
}

// The grids are laid out by hand to match their sources row for row.
// clang-format off
struct BatteryTables {
  // ---- Power-limit maps: first input temperature (degC), second SOC ----

  static constexpr double plim_temp_bp[] = {-20, -10, 0, 10, 20, 30, 40, 50, 60};
  static constexpr double plim_soc_bp[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
  static constexpr uint32_t plim_max_index[2] = {8, 8};
  static constexpr uint32_t plim_stride = 9;

  // Discharge power per series element, W (rows SOC, columns temperature in degC).
  static constexpr double plim_dis_W[] = {
   //  -20   -10     0    10    20    30    40    50    60
        71,  150,  214,  293,  393,  436,  414,  421,  443,  // 0.1
       100,  214,  343,  521,  771,  936,  957,  971,  986,  // 0.2
       114,  279,  450,  679,  964, 1021, 1050, 1064, 1071,  // 0.3
       136,  321,  536,  800, 1000, 1043, 1071, 1086, 1093,  // 0.4
       157,  364,  579,  879, 1014, 1057, 1086, 1100, 1107,  // 0.5
       171,  400,  607,  914, 1021, 1064, 1086, 1100, 1107,  // 0.6
       186,  421,  636,  943, 1029, 1071, 1093, 1107, 1121,  // 0.7
       214,  457,  664,  964, 1036, 1079, 1100, 1114, 1129,  // 0.8
       229,  479,  714,  979, 1050, 1086, 1107, 1129, 1136,  // 0.9
  };

  // Charge power per series element, W, stored positive.
  static constexpr double plim_chg_W[] = {
   //  -20   -10     0    10    20    30    40    50    60
        86,  171,  407,  714, 1221, 1271, 1257, 1250, 1243,  // 0.1
        79,  157,  357,  621, 1129, 1286, 1271, 1264, 1257,  // 0.2
        64,  136,  321,  579, 1071, 1300, 1286, 1279, 1271,  // 0.3
        64,  129,  307,  557, 1100, 1307, 1293, 1286, 1286,  // 0.4
        57,  129,  300,  557, 1079, 1307, 1300, 1293, 1286,  // 0.5
        57,  121,  300,  550, 1029, 1314, 1300, 1293, 1286,  // 0.6
        57,  121,  286,  507,  907, 1164, 1300, 1293, 1286,  // 0.7
        50,  107,  236,  407,  843, 1100, 1171, 1300, 1300,  // 0.8
        50,   93,  193,  286,  471,  529,  750,  929,  957,  // 0.9
  };

  // ---- Power-limit factors over temperature (degC) and SOC ----

  static constexpr double plim_ktemp_bp[] = {-30, -20, -10, 0, 10, 20, 30, 40, 50, 55};
  static constexpr uint32_t plim_ktemp_max_index = 9;
  static constexpr double plim_ktemp_dis[] = {0.1139, 0.3454, 0.5528, 0.7314, 0.8763,
                                              0.9828, 1.046,  1.0611, 1.0233, 0.1139};
  static constexpr double plim_ktemp_chg[] = {0.027,  0.09675, 0.1665, 0.4031, 0.6776,
                                              0.9351, 1.1206,  1.179,  1.0554, 0.027};

  // Discharge allowed from SOC 0.28 up, none at or below 0.25.
  static constexpr double plim_ksoc_dis_bp[] = {0.25, 0.28};
  static constexpr double plim_ksoc_dis[] = {0, 1};
  // Charge allowed up to SOC 0.92, none at or above 0.99.
  static constexpr double plim_ksoc_chg_bp[] = {0.92, 0.99};
  static constexpr double plim_ksoc_chg[] = {1, 0};
  static constexpr uint32_t plim_ksoc_max_index = 1;

  // ---- Open-circuit-voltage maps: first input temperature (degC), second SOC ----

  static constexpr double ocv_temp_bp[] = {-30, -20, -10, 0, 10, 20, 30, 45};
  static constexpr double ocv_soc_bp[] = {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.975, 1};
  static constexpr uint32_t ocv_max_index[2] = {7, 11};
  static constexpr uint32_t ocv_stride = 8;

  // Cell open-circuit voltage, V, for a branch current of zero or more (rows SOC,
  // columns temperature in degC).
  static constexpr double ocv_dis_V[] = {
   //   -30    -20    -10      0     10     20     30     45
        2.5,   2.5,   2.5,   2.5,   2.5,   2.5,   2.5,   2.5,  // 0
      3.061, 3.174, 3.177,  3.18, 3.196, 3.207, 3.208, 3.209,  // 0.1
      3.217,  3.22, 3.222, 3.223, 3.227, 3.233, 3.238, 3.239,  // 0.2
      3.245,  3.25, 3.251, 3.254, 3.255, 3.256, 3.256, 3.256,  // 0.3
      3.251,  3.26, 3.266, 3.271, 3.278, 3.285, 3.287, 3.287,  // 0.4
      3.264,  3.27, 3.277, 3.282, 3.288, 3.294, 3.296, 3.299,  // 0.5
      3.271,  3.28, 3.282, 3.284,  3.29, 3.296, 3.298, 3.301,  // 0.6
      3.289,  3.29, 3.291, 3.293, 3.295, 3.303, 3.304, 3.336,  // 0.7
      3.297,   3.3, 3.307, 3.313, 3.328, 3.335, 3.335, 3.335,  // 0.8
      3.302,  3.31, 3.325, 3.329, 3.333, 3.337, 3.338, 3.339,  // 0.9
      3.309,  3.32, 3.325, 3.332, 3.335, 3.338, 3.339,  3.34,  // 0.975
       3.65,  3.65,  3.65,  3.65,  3.65,  3.65,  3.65,  3.65,  // 1
  };

  // Cell open-circuit voltage, V, for a negative branch current.
  static constexpr double ocv_chg_V[] = {
   //    -30     -20     -10       0      10      20      30      45
         2.5,    2.5,    2.5,    2.5,    2.5,    2.5,    2.5,    2.5,  // 0
         3.2,  3.201, 3.2045,  3.208,  3.215,  3.222,  3.223,  3.227,  // 0.1
       3.245,  3.252,   3.26, 3.2605,  3.261,  3.267,  3.269,  3.269,  // 0.2
        3.25,  3.261,  3.265,  3.269,  3.274,  3.277,  3.279,  3.279,  // 0.3
       3.255,  3.274,  3.285,  3.289,  3.294,  3.299,  3.301,  3.303,  // 0.4
       3.271,  3.278,  3.287,  3.291,  3.295,    3.3,  3.302,  3.305,  // 0.5
       3.279,  3.285,  3.289,  3.293,  3.298,  3.303,  3.304,  3.307,  // 0.6
       3.296,    3.3,  3.321,  3.323, 3.3249,   3.33,  3.331,  3.328,  // 0.7
       3.304,  3.315,  3.331,  3.335,  3.338,  3.339,   3.34,   3.34,  // 0.8
       3.306,  3.321,  3.333,  3.335,  3.338,   3.34,  3.341,  3.342,  // 0.9
       3.353,  3.357,   3.36,   3.36,   3.36, 3.3595,  3.359,  3.357,  // 0.975
        3.65,   3.65,   3.65,   3.65,   3.65,   3.65,   3.65,   3.65,  // 1
  };

  // ---- Charge efficiency map: first input temperature (degC), second SOC ----

  static constexpr double eff_temp_bp[] = {-30, 0, 20, 70};
  static constexpr double eff_soc_bp[] = {0, 0.5, 0.85, 0.9, 1};
  static constexpr uint32_t eff_max_index[2] = {3, 4};
  static constexpr uint32_t eff_stride = 4;

  // Coulombic efficiency while charging; the same at every temperature.
  static constexpr double eff_chg[] = {
      // -30     0    20    70
      0.99, 0.99, 0.99, 0.99,  // 0
      0.99, 0.99, 0.99, 0.99,  // 0.5
      0.99, 0.99, 0.99, 0.99,  // 0.85
      0.98, 0.98, 0.98, 0.98,  // 0.9
      0.97, 0.97, 0.97, 0.97,  // 1
  };

  // ---- Impedance tables: first input current (A), second SOC, third temperature (degC) ----

  static constexpr double imp_current_bp[] = {-200, -100, -50, -25, -10, -5};
  // The second and ninth breakpoints lie one unit in the last place above the
  // doubles nearest 0.35 and 0.7.
  static constexpr double imp_soc_bp[] = {0.3, 0.35000000000000003, 0.4, 0.45, 0.5, 0.55,
                                          0.6, 0.65, 0.7000000000000001, 0.75, 0.8};
  static constexpr double imp_temp_bp[] = {10, 45};
  static constexpr uint32_t imp_current_max_index = 5;
  static constexpr uint32_t imp_soc_max_index = 10;
  static constexpr uint32_t imp_temp_max_index = 1;
  static constexpr uint32_t imp_strides[3] = {1, 6, 66};

  // Grids show the 10 degC layer (rows SOC, columns current in A); resistances
  // in units of 1/1 400 000 ohm.

  // Series resistance per cell, discharge.
  static constexpr ImpedanceTable rs_dis_ohm = ResistanceLayers({
   // -200  -100   -50   -25   -10    -5
       524,  863,  873,  898,  847,  875,  // 0.3
       777,  846,  801,  840,  920,  890,  // 0.35
       764,  829,  578,  640,  820,  700,  // 0.4
       751,  624,  608,  732,  825,  780,  // 0.45
       471,  556,  638,  824,  830,  860,  // 0.5
       650,  488,  621,  808,  805,  834,  // 0.55
       828,  552,  604,  792,  780,  808,  // 0.6
       646,  616,  674,  884,  870,  902,  // 0.65
       464,  442,  484,  634,  625,  647,  // 0.7
       397,  378,  414,  543,  535,  554,  // 0.75
       330,  315,  344,  451,  445,  461,  // 0.8
  });

  // Series resistance per cell, charge.
  static constexpr ImpedanceTable rs_chg_ohm = ResistanceLayers({
   // -200  -100   -50   -25   -10    -5
       638,  496,  692,  828,  830,  818,  // 0.3
       841,  531,  592,  708,  710,  700,  // 0.35
       920,  581,  570,  780,  705,  650,  // 0.4
       998,  586,  547,  852,  700,  600,  // 0.45
       952,  592,  602,  884,  785,  690,  // 0.5
       966,  735,  753,  916,  870,  780,  // 0.55
       981,  877,  904,  916,  795,  740,  // 0.6
       929,  520,  907,  916,  720,  700,  // 0.65
       878,  490,  910,  508,  820,  800,  // 0.7
       824,  460,  688,  514,  920,  900,  // 0.75
       774,  432,  466,  520,  870,  840,  // 0.8
  });

  // Long-term RC resistance per cell, discharge.
  static constexpr ImpedanceTable rlt_dis_ohm = ResistanceLayers({
   // -200  -100   -50   -25   -10    -5
       502,  468,  530,  532,  540,  600,  // 0.3
       419,  437,  506,  506,  510,  560,  // 0.35
       335,  421,  482,  480,  480,  520,  // 0.4
       372,  405,  471,  466,  455,  480,  // 0.45
       409,  436,  460,  452,  430,  440,  // 0.5
       330,  468,  443,  446,  420,  380,  // 0.55
       251,  428,  426,  440,  410,  320,  // 0.6
       342,  388,  390,  377,  405,  519,  // 0.65
       434,  383,  381,  394,  367,  286,  // 0.7
       253,  286,  288,  279,  299,  383,  // 0.75
       568,  501,  499,  515,  480,  375,  // 0.8
  });

  // Long-term RC resistance per cell, charge.
  static constexpr ImpedanceTable rlt_chg_ohm = ResistanceLayers({
   // -200  -100   -50   -25   -10    -5
       384,  348,  404,  392,  478,  469,  // 0.3
       306,  402,  467,  418,  510,  500,  // 0.35
       227,  456,  530,  444,  530,  480,  // 0.4
       265,  499,  570,  542,  550,  460,  // 0.45
       302,  541,  610,  547,  555,  500,  // 0.5
       262,  498,  563,  552,  560,  540,  // 0.55
       240,  455,  516,  572,  640,  680,  // 0.6
       343,  651,  542,  652,  720,  820,  // 0.65
       620,  605,  568,  732,  670,  690,  // 0.7
       573,  560,  620,  706,  620,  560,  // 0.75
       622,  607,  672,  680,  600,  670,  // 0.8
  });

  // Long-term RC capacitance per cell, discharge, F.
  static constexpr ImpedanceTable clt_dis_F = CapacitanceLayers({
   //        -200         -100          -50          -25          -10           -5
          1611.94,     1435.08,     1169.81,     1052.63,     1055.56,     1033.33,  // 0.3
          1850.75,     1464.53,     1311.05,     1224.23,     1142.36,     1093.59,  // 0.35
          2089.55,     1621.15,     1452.28,     1395.83,     1229.17,     1153.85,  // 0.4
          2071.67,     1777.78,     1487.01,     1405.88,      1370.4,     1258.74,  // 0.45
          2053.79,     1743.59,     1521.74,     1415.93,     1511.63,     1363.64,  // 0.5
          2461.16,      1709.4,     1617.68,     1435.24,     1463.13,     1603.69,  // 0.55
          2868.53,     1834.08, 1713.615023, 1454.545455, 1414.634146,     1843.75,  // 0.6
          2390.48, 1958.762887,     1830.11,     1553.43,      1510.8,     1969.09,  // 0.65
      1912.442396,     1567.06,     1464.13,     1242.78,     1208.68,     1575.32,  // 0.7
          1742.04,     1427.43,     1333.67,     1132.04,     1100.98,     1434.95,  // 0.75
          1571.64,      1287.8,     1203.22,     1021.31,      993.29,     1294.59,  // 0.8
  });

  // Long-term RC capacitance per cell, charge, F.
  static constexpr ImpedanceTable clt_chg_F = CapacitanceLayers({
   //        -200         -100          -50          -25          -10           -5
          2109.38,     1841.23,     1757.43,     1581.63,     1374.65,     1423.07,  // 0.3
          2681.06,     1842.11,        1624,     1511.54,     1313.73,        1360,  // 0.35
          3252.75,     1690.76,     1490.57,     1441.44,     1256.86,     1299.57,  // 0.4
          2770.65,      1524.1,     1343.64,     1376.23,        1200,     1239.13,  // 0.45
          2288.56,     1497.23,     1196.72,      1302.5,     1135.71,     1184.38,  // 0.5
          2193.84,     1473.89,     1170.07,     1068.84,     1071.43,     1129.63,  // 0.55
          2099.13,     1450.55,     1143.41,     1015.19,      945.44,      967.25,  // 0.6
          1986.16,     1152.07,     1091.07,      961.54,      819.44,      804.88,  // 0.65
      1873.198847,      1114.5,     1038.73,       915.3,      885.53,      902.44,  // 0.7
          1810.04, 1076.923077,      988.12,      913.53,      951.61,        1000,  // 0.75
          1717.32,     1021.76,       937.5, 911.7647059,      941.32,      897.44,  // 0.8
  });

  // Short-term RC resistance per cell, discharge.
  static constexpr ImpedanceTable rst_dis_ohm = ResistanceLayers({
   // -200  -100   -50   -25   -10    -5
       759,  720,  770,  864,  850,  820,  // 0.3
       640,  678,  750,  798,  720,  740,  // 0.35
       521,  660,  730,  732,  590,  660,  // 0.4
       571,  641,  706,  676,  605,  640,  // 0.45
       621,  671,  682,  620,  620,  620,  // 0.5
       510,  700,  665,  590,  660,  590,  // 0.55
       400,  652,  648,  560,  700,  560,  // 0.6
       527,  604,  600,  519,  648,  519,  // 0.65
       654,  750,  745,  644,  805,  644,  // 0.7
       731,  838,  833,  720,  900,  720,  // 0.75
       808,  926,  921,  796,  995,  796,  // 0.8
  });

  // Short-term RC resistance per cell, charge.
  static constexpr ImpedanceTable rst_chg_ohm = ResistanceLayers({
   // -200  -100   -50   -25   -10    -5
       589,  653,  624,  588,  742,  785,  // 0.3
       473,  617,  723,  555,  700,  740,  // 0.35
       357,  701,  822,  631,  740,  870,  // 0.4
       416,  751,  876,  672,  780, 1000,  // 0.45
       476,  801,  930,  764,  835, 1000,  // 0.5
       728,  742,  854,  856,  890, 1000,  // 0.55
       981,  683,  778,  858,  955,  990,  // 0.6
       929,  520,  844,  860,  938,  980,  // 0.65
       878,  490,  766,  508,  920,  940,  // 0.7
       824,  460,  688,  514,  881,  900,  // 0.75
       739,  412,  466,  520,  822,  840,  // 0.8
  });

  // Short-term RC capacitance per cell, discharge, F.
  static constexpr ImpedanceTable cst_dis_F = CapacitanceLayers({
   //        -200         -100          -50          -25          -10           -5
           223.98,      434.46,      467.53,      486.11,      482.35,      439.02,  // 0.3
            380.7,      501.47,       418.7,       454.8,      563.21,      499.82,  // 0.35
           537.43,      453.55,      369.86,       423.5,      644.07,      560.61,  // 0.4
           381.53,      405.62,      382.88,      477.88,       580.1,      578.69,  // 0.45
           225.62,      324.24,      395.89,      532.26,      516.13,      596.77,  // 0.5
           425.31,      242.86,      390.85,      560.77,      536.64,      637.67,  // 0.55
              625,      303.55, 385.8024691, 589.2857143, 557.1428571, 678.5714286,  // 0.6
           427.18, 364.2384106,      462.94,      707.11,      668.54,      814.24,  // 0.65
      229.3577982,      195.56,      248.56,      379.65,      358.95,      437.18,  // 0.7
           229.03,      195.29,      248.21,      379.12,      358.44,      436.56,  // 0.75
           166.52,      141.99,      180.46,      275.65,      260.61,      317.41,  // 0.8
  });

  // Short-term RC capacitance per cell, charge, F.
  static constexpr ImpedanceTable cst_chg_F = CapacitanceLayers({
   //        -200         -100          -50          -25          -10           -5
           254.67,      178.76,      416.67,      595.24,      485.32,      444.28,  // 0.3
           421.45,      140.13,      317.82,      543.15,      442.86,      405.41,  // 0.35
           588.24,      185.45,      218.98,      491.07,      420.15,       402.7,  // 0.4
           567.51,      198.84,       243.9,      464.53,      397.44,         400,  // 0.45
           546.79,      212.23,      268.82,      481.78,       412.2,         385,  // 0.5
           488.35,      333.06,      378.62,      455.61,      426.97,         370,  // 0.55
           429.91,      453.88,      488.43,      471.99,      404.66,      348.27,  // 0.6
           496.91,      230.46,      463.62,      488.37,      382.35,      326.53,  // 0.65
      563.9097744,      261.37,       438.8,      274.82,      422.88,      391.04,  // 0.7
           550.42,       255.2,      382.23,      305.68,      463.41,      455.56,  // 0.75
           536.93,      249.02, 325.6704981, 336.5384615,      481.71,      452.78,  // 0.8
  });
};
// clang-format on

constexpr bool TemperatureLayersRepeat(const ImpedanceTable& table) {
  for (uint32_t k = 0; k < kImpLayerSize; ++k) {
    const double v = table[k];
    if (!(v > 0 && v < 1e300) || table[k + kImpLayerSize] != v) return false;
  }
  return true;
}

// The model reads one temperature layer only, which is exact while the
// layers repeat and the entries are finite and positive.
static_assert(TemperatureLayersRepeat(BatteryTables::rs_dis_ohm));
static_assert(TemperatureLayersRepeat(BatteryTables::rs_chg_ohm));
static_assert(TemperatureLayersRepeat(BatteryTables::rlt_dis_ohm));
static_assert(TemperatureLayersRepeat(BatteryTables::rlt_chg_ohm));
static_assert(TemperatureLayersRepeat(BatteryTables::clt_dis_F));
static_assert(TemperatureLayersRepeat(BatteryTables::clt_chg_F));
static_assert(TemperatureLayersRepeat(BatteryTables::rst_dis_ohm));
static_assert(TemperatureLayersRepeat(BatteryTables::rst_chg_ohm));
static_assert(TemperatureLayersRepeat(BatteryTables::cst_dis_F));
static_assert(TemperatureLayersRepeat(BatteryTables::cst_chg_F));

// Every table matches the sizes its breakpoints and index limits promise.
static_assert(std::size(BatteryTables::plim_temp_bp) == BatteryTables::plim_max_index[0] + 1);
static_assert(std::size(BatteryTables::plim_soc_bp) == BatteryTables::plim_max_index[1] + 1);
static_assert(BatteryTables::plim_stride == BatteryTables::plim_max_index[0] + 1);
static_assert(std::size(BatteryTables::plim_dis_W) == 9 * 9);
static_assert(std::size(BatteryTables::plim_chg_W) == 9 * 9);
static_assert(std::size(BatteryTables::plim_ktemp_bp) == BatteryTables::plim_ktemp_max_index + 1);
static_assert(std::size(BatteryTables::plim_ktemp_dis) == std::size(BatteryTables::plim_ktemp_bp));
static_assert(std::size(BatteryTables::plim_ktemp_chg) == std::size(BatteryTables::plim_ktemp_bp));
static_assert(std::size(BatteryTables::ocv_temp_bp) == BatteryTables::ocv_max_index[0] + 1);
static_assert(std::size(BatteryTables::ocv_soc_bp) == BatteryTables::ocv_max_index[1] + 1);
static_assert(BatteryTables::ocv_stride == BatteryTables::ocv_max_index[0] + 1);
static_assert(std::size(BatteryTables::ocv_dis_V) == 8 * 12);
static_assert(std::size(BatteryTables::ocv_chg_V) == 8 * 12);
static_assert(std::size(BatteryTables::eff_temp_bp) == BatteryTables::eff_max_index[0] + 1);
static_assert(std::size(BatteryTables::eff_soc_bp) == BatteryTables::eff_max_index[1] + 1);
static_assert(std::size(BatteryTables::eff_chg) == 4 * 5);
static_assert(std::size(BatteryTables::imp_current_bp) == BatteryTables::imp_current_max_index + 1);
static_assert(std::size(BatteryTables::imp_soc_bp) == BatteryTables::imp_soc_max_index + 1);
static_assert(std::size(BatteryTables::imp_temp_bp) == BatteryTables::imp_temp_max_index + 1);
static_assert(BatteryTables::imp_strides[1] == std::size(BatteryTables::imp_current_bp));
static_assert(BatteryTables::imp_strides[2] == kImpLayerSize);

}  // namespace kivra::internal