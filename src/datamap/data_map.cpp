// The model data map of the battery model: its 20 block output signals, all
// scalar or vector doubles, and its (empty) parameter tables.
#include "datamap/data_map_info.h"
#include "model/battery_records.h"
#include "model/step_size.h"
#include "support/fnv1a.h"

namespace kivra::internal {
namespace {

// Dimension entries: 0 is a scalar [1, 1], 1 the host input vector [14, 1].
constexpr uint16_t kDimScalar = 0;
constexpr uint16_t kDimHostIn = 1;
// Sample-time entries: 0 the continuous base rate, 1 the discrete 0.001 s rate.
constexpr uint8_t kContinuous = 0;
constexpr uint8_t kDiscrete = 1;

// The zeros select output port 0, the one data type and the one fixed-point entry; the defaults
// describe a scalar at the continuous rate.
constexpr SignalEntry Signal(uint32_t slot, const char* path, const char* label,
                             uint16_t dim = kDimScalar, uint8_t sampleTime = kContinuous) {
  return SignalEntry{slot, path, label, 0, 0, dim, 0, sampleTime};
}

// The slot is the index into the address table, so each row must agree with the same index in
// FillDataAddresses. The extra blank entry ends the list and is not part of kMappedSignalCount.
constexpr SignalEntry kSignalTable[kMappedSignalCount + 1] = {
    Signal(0, "KIVRA_Battery/Gain", "batt_max_dis_pwr_kW"),
    Signal(1, "KIVRA_Battery/Gain1", "batt_max_chg_pwr_kW"),
    Signal(2, "KIVRA_Battery/Host Model (Master)", "", kDimHostIn),
    Signal(3, "KIVRA_Battery/Add", ""),
    Signal(4, "KIVRA_Battery/Electrical/Memory", "batt_volts_V", kDimScalar, kDiscrete),
    Signal(5, "KIVRA_Battery/Electrical/Divide", "BATT_capacity_Ah"),
    Signal(6, "KIVRA_Battery/Electrical/thermal model/Integrator1", ""),
    Signal(7, "KIVRA_Battery/Electrical/thermal model/Product5", ""),
    Signal(8, "KIVRA_Battery/Electrical/dynamic battery model/SOC/Negative Gain1", ""),
    Signal(9, "KIVRA_Battery/Electrical/dynamic battery model/SOC/Divide1", "ees_SOC"),
    Signal(10, "KIVRA_Battery/Electrical/dynamic battery model/SOC/Product1", ""),
    Signal(11,
           "KIVRA_Battery/Electrical/dynamic battery model/dynamic voltage // loss model/Gain5",
           ""),
    Signal(12,
           "KIVRA_Battery/Electrical/dynamic battery model/dynamic voltage // loss model/Product3",
           ""),
    Signal(13,
           "KIVRA_Battery/Electrical/dynamic battery model/dynamic voltage // loss model/negative",
           ""),
    Signal(14,
           "KIVRA_Battery/Electrical/dynamic battery model/dynamic voltage // loss model/Add1",
           ""),
    Signal(15,
           "KIVRA_Battery/Electrical/dynamic battery model/dynamic voltage // loss model/"
           "RC long term (LT)/Product4",
           ""),
    Signal(16,
           "KIVRA_Battery/Electrical/dynamic battery model/dynamic voltage // loss model/"
           "RC short term (ST)/Product4",
           ""),
    Signal(17,
           "KIVRA_Battery/Electrical/dynamic battery model/dynamic voltage // loss model/"
           "Rs/Product",
           ""),
    Signal(18,
           "KIVRA_Battery/Electrical/dynamic battery model/dynamic voltage // loss model/"
           "Rs/Product2",
           ""),
    Signal(19,
           "KIVRA_Battery/Electrical/dynamic battery model/dynamic voltage // loss model/"
           "open circuit (pile) voltage/Product",
           ""),
    SignalEntry{},
};

// An array cannot have zero length, so each empty table holds one blank entry. The matching counts
// in modelDataMap are 0, so a loop over the count, as in FindModelParam, does not read it.
constexpr BlockParamEntry kBlockParamTable[1] = {BlockParamEntry{}};
constexpr ModelParamEntry kModelParamTable[1] = {ModelParamEntry{}};

constexpr DataTypeEntry kDataTypeMap[1] = {
    DataTypeEntry{"double", "float64", 0, 0, 8, kMapDouble, 0, 0},
};

// The second number is where the sizes start in kDimArray and the third is how many there are.
// Entry 1 starts at slot 2 and takes two sizes, 14 and 1, which makes 14 elements.
constexpr DimensionEntry kDimMap[2] = {
    DimensionEntry{kLayoutScalar, 0, 2},
    DimensionEntry{kLayoutVector, 2, 2},
};

constexpr uint32_t kDimArray[4] = {1, 1, 14, 1};

constexpr FixedPointEntry kFixedPointMap[1] = {FixedPointEntry{nullptr, nullptr, 2, 0, 0, 0}};
constexpr ElementEntry kElementMap[1] = {ElementEntry{}};

// Sample-time entries hold pointers, so the period and offset need named objects that live as long
// as the map.
constexpr double kZeroTime = 0.0;
constexpr double kDiscretePeriod = kStepSeconds;

// Positions must match kContinuous and kDiscrete, which the signals store as indices into this
// array.
constexpr SampleTimeEntry kSampleTimeMap[2] = {
    SampleTimeEntry{&kZeroTime, &kZeroTime, 0, 0},
    SampleTimeEntry{&kDiscretePeriod, &kZeroTime, 1, 0},
};

// Four FNV-1a words over the signal descriptions (paths, labels, dimensions,
// sample times), so that a changed map gives a changed checksum.
constexpr uint32_t HashSignals(uint32_t seed) {
  uint32_t h = seed;
  auto mix = [&h](uint32_t byte) {
    // Only the low 8 bits of a value enter the hash; the slot, dimension and rate indices mixed
    // below all fit, the largest being slot 19.
    h = support::Fnv1a32Step(h, static_cast<unsigned char>(byte));
  };
  for (uint32_t i = 0; i < kMappedSignalCount; ++i) {
    const SignalEntry& s = kSignalTable[i];
    for (const char* p = s.blockPath; *p != '\0'; ++p) mix(static_cast<unsigned char>(*p));
    // The zero byte separates the strings; without it, path "ab" with label "c" would hash like
    // "a" with "bc".
    mix(0);
    for (const char* p = s.signalLabel; *p != '\0'; ++p) mix(static_cast<unsigned char>(*p));
    mix(0);
    mix(s.addressSlot);
    mix(s.dimMapIndex);
    mix(s.sampleTimeMapIndex);
  }
  return h;
}

// Filled by position, so the order must follow the fields of ModelDataMap. The null and 0 pairs
// are the root inputs, root outputs and states, which this map leaves out.
const ModelDataMap modelDataMap = {
    kSignalTable,     kMappedSignalCount,
    nullptr,          0,
    nullptr,          0,
    kBlockParamTable, 0,
    kModelParamTable, 0,
    nullptr,          0,
    kDataTypeMap,     kDimMap,
    kFixedPointMap,   kElementMap,
    kSampleTimeMap,   kDimArray,
    "float",
    {HashSignals(support::kFnv1a32Offset), HashSignals(0x9E3779B9u), HashSignals(0x85EBCA6Bu),
     HashSignals(0xC2B2AE35u)},
    nullptr,
};

void* const nullRefTable[1] = {nullptr};

// Stores addresses, not values, so a reader sees the current signals and the signal record must
// outlive the table. Index n must be the storage of the signal with slot n; a swap would still
// compile and show one signal under another's name.
void FillDataAddresses(void** t, BatterySignals& s) {
  t[0] = &s.batt_max_dis_pwr_kW;
  t[1] = &s.batt_max_chg_pwr_kW;
  t[2] = &s.host_in[0];
  t[3] = &s.batt_current_A;
  t[4] = &s.batt_volts_V;
  t[5] = &s.BATT_capacity_Ah;
  t[6] = &s.batt_temp_C;
  t[7] = &s.temp_dTdt;
  t[8] = &s.charge_rate_A;
  t[9] = &s.ees_SOC;
  t[10] = &s.init_charge_As;
  t[11] = &s.chem_pwr_kW;
  t[12] = &s.term_volts_V;
  t[13] = &s.dis_chem_pwr_kW;
  t[14] = &s.batt_heat_W;
  t[15] = &s.rc_lt_dvdt;
  t[16] = &s.rc_st_dvdt;
  t[17] = &s.batt_rs_dis_ohm;
  t[18] = &s.batt_rs_chg_ohm;
  t[19] = &s.batt_ocv_V;
}

}  // namespace

const ModelDataMap& LibraryDataMap() { return modelDataMap; }

void InitDataMap(DataMapInfo& info, void** dataAddresses, BatterySignals* signals) {
  info.version = 1;
  info.staticMap = &modelDataMap;
  // Without signals the address table is left as it was, though info still points to it. The path
  // and fullPath fields are not set here at all and keep their earlier values.
  if (signals != nullptr) FillDataAddresses(dataAddresses, *signals);
  info.instanceMap.dataAddresses = dataAddresses;
  info.instanceMap.reservedRef2 = nullRefTable;
  info.instanceMap.reservedRef1 = nullptr;
  info.instanceMap.childMaps = nullptr;
  info.instanceMap.childMapCount = 0;
}

}  // namespace kivra::internal
