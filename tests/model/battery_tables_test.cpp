/*
 * Checks the constants and lookup tables compiled into the battery model against independently
 * written values. Single cells are picked by row and column from flat arrays, while loops cover
 * properties that hold over a whole row or a whole set of tables. Comparisons are exact, so a
 * value off by one unit in the last place fails. The last test goes through the model's own
 * prelookup and interpolation routines, because it is about what a reader of the tables gets and
 * not only about what they store.
 */
#include "model/battery_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "model/battery_constants.h"
#include "model/lookup_routines.h"

namespace kivra::internal {
namespace {

using T = BatteryTables;

// Near 15840 neighbouring doubles lie 2^-39 (about 1.8e-12) apart. The literal 4.4 is not exact,
// and its product with 3600.0 rounds to the neighbour above 15840, so the bit pattern ends in 1.
// Writing 15840.0 for the limit would fail both checks.
TEST(BatteryConstants, ChargeLimitIsOneUlpAbove15840) {
  EXPECT_EQ(std::bit_cast<uint64_t>(charge_limit_As), 0x40CEF00000000001u);
  EXPECT_EQ(charge_limit_As, 4.4 * 3600.0);
  EXPECT_EQ(kThermalMassFloor_JK, std::ldexp(1.0, -52));
}

// The plain literals 0.35 and 0.7 would fail here, and an input of exactly 0.35 still belongs to
// the interval below breakpoint 1. The entry 0.4 is the plain literal, so the shift does not apply
// to the whole vector.
TEST(BatteryTables, ImpedanceSocBreakpointsSitOneUlpAboveTheNearestDoubles) {
  EXPECT_EQ(T::imp_soc_bp[1], std::nextafter(0.35, 1.0));
  EXPECT_EQ(T::imp_soc_bp[8], std::nextafter(0.7, 1.0));
  EXPECT_EQ(T::imp_soc_bp[2], 0.4);
}

// Grid entries picked by (row = SOC, column = first input); resistances as the
// listed integer over 1 400 000.
struct Spot {
  const char* table;
  const double* values;
  uint32_t columns;
  uint32_t row;
  uint32_t column;
  double expected;
};

// The integer converts exactly, so the single division is the only rounding and the result can be
// compared with EXPECT_EQ. Ohm(524) is about 0.000374286.
constexpr double Ohm(int units) { return units / 1400000.0; }

class TableSpot : public testing::TestWithParam<Spot> {};

TEST_P(TableSpot, EntryMatchesTheGrid) {
  const Spot& s = GetParam();
  // The first input varies fastest: row 4, column 4 of a table 9 wide is entry 4 * 9 + 4 = 40. For
  // the impedance tables, 6 wide, the largest index used is 10 * 6 + 5 = 65, so these spots stay
  // in the first temperature layer.
  const uint32_t k = s.row * s.columns + s.column;
  EXPECT_EQ(s.values[k], s.expected) << s.table << " row " << s.row << " col " << s.column;
}

const Spot kSpots[] = {
    {"plim_dis_W", T::plim_dis_W, 9, 0, 0, 71},
    {"plim_dis_W", T::plim_dis_W, 9, 4, 4, 1014},
    {"plim_dis_W", T::plim_dis_W, 9, 8, 8, 1136},
    {"plim_chg_W", T::plim_chg_W, 9, 0, 4, 1221},
    {"plim_chg_W", T::plim_chg_W, 9, 5, 5, 1314},
    {"plim_chg_W", T::plim_chg_W, 9, 8, 8, 957},
    {"ocv_dis_V", T::ocv_dis_V, 8, 1, 0, 3.061},
    {"ocv_dis_V", T::ocv_dis_V, 8, 7, 7, 3.336},
    {"ocv_dis_V", T::ocv_dis_V, 8, 10, 6, 3.339},
    {"ocv_chg_V", T::ocv_chg_V, 8, 1, 2, 3.2045},
    {"ocv_chg_V", T::ocv_chg_V, 8, 7, 4, 3.3249},
    {"ocv_chg_V", T::ocv_chg_V, 8, 10, 5, 3.3595},
    {"eff_chg", T::eff_chg, 4, 3, 2, 0.98},
    {"eff_chg", T::eff_chg, 4, 4, 0, 0.97},
    {"rs_dis_ohm", T::rs_dis_ohm.data(), 6, 0, 0, Ohm(524)},
    {"rs_dis_ohm", T::rs_dis_ohm.data(), 6, 10, 5, Ohm(461)},
    {"rs_chg_ohm", T::rs_chg_ohm.data(), 6, 3, 0, Ohm(998)},
    {"rs_chg_ohm", T::rs_chg_ohm.data(), 6, 9, 3, Ohm(514)},
    {"rlt_dis_ohm", T::rlt_dis_ohm.data(), 6, 6, 0, Ohm(251)},
    {"rlt_dis_ohm", T::rlt_dis_ohm.data(), 6, 7, 5, Ohm(519)},
    {"rlt_chg_ohm", T::rlt_chg_ohm.data(), 6, 7, 1, Ohm(651)},
    {"rlt_chg_ohm", T::rlt_chg_ohm.data(), 6, 10, 5, Ohm(670)},
    {"clt_dis_F", T::clt_dis_F.data(), 6, 6, 2, 1713.615023},
    {"clt_dis_F", T::clt_dis_F.data(), 6, 8, 0, 1912.442396},
    {"clt_chg_F", T::clt_chg_F.data(), 6, 0, 5, 1423.07},
    {"clt_chg_F", T::clt_chg_F.data(), 6, 10, 3, 911.7647059},
    {"rst_dis_ohm", T::rst_dis_ohm.data(), 6, 4, 2, Ohm(682)},
    {"rst_dis_ohm", T::rst_dis_ohm.data(), 6, 10, 4, Ohm(995)},
    {"rst_chg_ohm", T::rst_chg_ohm.data(), 6, 3, 5, Ohm(1000)},
    {"rst_chg_ohm", T::rst_chg_ohm.data(), 6, 10, 0, Ohm(739)},
    {"cst_dis_F", T::cst_dis_F.data(), 6, 6, 3, 589.2857143},
    {"cst_dis_F", T::cst_dis_F.data(), 6, 8, 0, 229.3577982},
    {"cst_chg_F", T::cst_chg_F.data(), 6, 8, 0, 563.9097744},
    {"cst_chg_F", T::cst_chg_F.data(), 6, 10, 2, 325.6704981},
};

// Test names must be unique, and a table appears in several spots, so the index is appended, as in
// plim_dis_W_0.
INSTANTIATE_TEST_SUITE_P(Grids, TableSpot, testing::ValuesIn(kSpots), [](const auto& info) {
  return std::string(info.param.table) + "_" + std::to_string(info.index);
});

TEST(BatteryTables, OcvMapsHoldTheEndVoltagesAtEveryTemperature) {
  for (const double* map : {T::ocv_dis_V, T::ocv_chg_V}) {
    for (uint32_t col = 0; col < 8; ++col) {
      EXPECT_EQ(map[col], 2.5);
      EXPECT_EQ(map[11 * 8 + col], 3.65);
    }
  }
}

// Every impedance table reads the same at and beyond both temperature layers.
TEST(BatteryTables, ImpedanceTablesDoNotDependOnTemperature) {
  // Each layer has 11 SOC rows of 6 currents, so entry 66 is the first entry of the second
  // temperature layer.
  const ImpedanceTable* tables[] = {
      &T::rs_dis_ohm, &T::rs_chg_ohm,  &T::rlt_dis_ohm, &T::rlt_chg_ohm, &T::clt_dis_F,
      &T::clt_chg_F,  &T::rst_dis_ohm, &T::rst_chg_ohm, &T::cst_dis_F,   &T::cst_chg_F};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const ImpedanceTable* table : tables) {
    EXPECT_EQ((*table)[0], (*table)[66]);
    for (double current : {-150.0, -5.0}) {
      for (double soc : {0.3, 0.52, 0.8}) {
        uint32_t index[3];
        double fraction[3];
        index[0] = PrelookupClip(current, T::imp_current_bp, 5, &fraction[0]);
        index[1] = PrelookupClip(soc, T::imp_soc_bp, 10, &fraction[1]);
        index[2] = PrelookupClip(10, T::imp_temp_bp, 1, &fraction[2]);
        const double at10 = Interp3dPrelooked(index, fraction, table->data(), T::imp_strides);
        // Two temperature breakpoints form one interval, so only the fraction changes here; the
        // current and SOC positions stay as set above. NaN takes the upper end, like 90.
        for (double temp : {-40.0, 27.0, 45.0, 90.0, nan}) {
          index[2] = PrelookupClip(temp, T::imp_temp_bp, 1, &fraction[2]);
          EXPECT_EQ(Interp3dPrelooked(index, fraction, table->data(), T::imp_strides), at10)
              << "T=" << temp << " I=" << current << " SOC=" << soc;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kivra::internal
