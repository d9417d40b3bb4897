// The battery model's data map as registration leaves it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "datamap/data_map_info.h"
#include "interface/exports_run.h"
#include "interface/kivra_battery.h"
#include "runtime/run_status.h"
#include "runtime/sim_model.h"
#include "support/temp_dir.h"

namespace kivra::internal {
namespace {

// Initializes the model once for the whole suite and reads the data map that registration attached
// to currentModel. The tests check the counts and the terminator, then follow the indirections
// from a signal entry to its sample time, its dimensions and its storage address. Info and Map go
// through currentModel, so they are valid only between SetUpTestSuite and TearDownTestSuite. The
// model is shared, and the test that advances it leaves its step in place for the tests after it.
class DataMapAfterInitialize : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Created before the model is initialized and deleted only after it has terminated, so it
    // exists for the model's whole life.
    dir_ = new test::ScopedTempDir();
    // What initialization prints is captured and dropped, to keep it out of the test output.
    testing::internal::CaptureStdout();
    ASSERT_EQ(gt_sim_initialize(), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(currentModel, nullptr);
  }
  static void TearDownTestSuite() {
    testing::internal::CaptureStdout();
    EXPECT_EQ(gt_sim_terminate(), 0);
    testing::internal::GetCapturedStdout();
    delete dir_;
    dir_ = nullptr;
  }
  static const DataMapInfo& Info() { return currentModel->dataMapInfo; }
  static const ModelDataMap& Map() { return *Info().staticMap; }

  static test::ScopedTempDir* dir_;
};
test::ScopedTempDir* DataMapAfterInitialize::dir_ = nullptr;

TEST_F(DataMapAfterInitialize, RecordAndCountsAreSet) {
  const DataMapInfo& info = Info();
  EXPECT_EQ(info.version, 1);
  // Compares addresses: the model must point at the library's one map, not at a copy with equal
  // contents.
  ASSERT_EQ(info.staticMap, &LibraryDataMap());
  EXPECT_EQ(info.instanceMap.path, nullptr);
  EXPECT_EQ(info.instanceMap.fullPath, nullptr);
  EXPECT_EQ(info.instanceMap.dataAddresses, ModelInstance().dataAddresses);
  EXPECT_EQ(info.instanceMap.childMaps, nullptr);
  EXPECT_EQ(info.instanceMap.childMapCount, 0u);
  EXPECT_EQ(info.instanceMap.reservedRef1, nullptr);
  ASSERT_NE(info.instanceMap.reservedRef2, nullptr);
  // The list itself exists, but its first element is already null.
  EXPECT_EQ(info.instanceMap.reservedRef2[0], nullptr);

  const ModelDataMap& map = Map();
  EXPECT_EQ(map.signalCount, 20u);
  EXPECT_EQ(map.rootInputTable, nullptr);
  EXPECT_EQ(map.rootInputCount, 0u);
  EXPECT_EQ(map.rootOutputTable, nullptr);
  EXPECT_EQ(map.rootOutputCount, 0u);
  // Here the tables are present although their counts are zero, unlike the root input and output
  // tables, which are null. A reader must go by the count.
  EXPECT_NE(map.blockParamTable, nullptr);
  EXPECT_EQ(map.blockParamCount, 0u);
  EXPECT_NE(map.modelParamTable, nullptr);
  EXPECT_EQ(map.modelParamCount, 0u);
  EXPECT_EQ(map.states, nullptr);
  EXPECT_EQ(map.stateCount, 0u);
  EXPECT_STREQ(map.targetType, "float");
  EXPECT_EQ(map.reservedRef, nullptr);

  const DataTypeEntry& dbl = map.dataTypeMap[0];
  EXPECT_STREQ(dbl.typeName, "double");
  EXPECT_STREQ(dbl.modelTypeName, "float64");
  EXPECT_EQ(dbl.byteSize, 8);
  EXPECT_EQ(dbl.slDataId, kMapDouble);
  EXPECT_EQ(dbl.complexBit, 0u);
  EXPECT_EQ(dbl.pointerBit, 0u);
}

TEST_F(DataMapAfterInitialize, TerminatorEntryIsAllZero) {
  // Index 20 is one past the last counted signal, so the table holds 21 entries.
  const SignalEntry& end = Map().signalTable[20];
  EXPECT_EQ(end.addressSlot, 0u);
  EXPECT_EQ(end.blockPath, nullptr);
  EXPECT_EQ(end.signalLabel, nullptr);
  EXPECT_EQ(end.outputPort, 0);
  EXPECT_EQ(end.dataTypeIndex, 0);
  EXPECT_EQ(end.dimMapIndex, 0);
  EXPECT_EQ(end.fixedPointMapIndex, 0);
  EXPECT_EQ(end.sampleTimeMapIndex, 0);
}

TEST_F(DataMapAfterInitialize, OnlyTheMemoryOutputRunsOnTheDiscreteRate) {
  const ModelDataMap& map = Map();
  for (uint32_t i = 0; i < map.signalCount; ++i) {
    const SignalEntry& s = map.signalTable[i];
    const SampleTimeEntry& st = map.sampleTimeMap[s.sampleTimeMapIndex];
    SCOPED_TRACE(s.blockPath);
    // Entry 4 alone uses sample time 1, with a period of 0.001 and task 1; the other 19 share
    // sample time 0, with period 0 and task 0.
    if (i == 4) {
      EXPECT_STREQ(s.signalLabel, "batt_volts_V");
      EXPECT_EQ(s.sampleTimeMapIndex, 1);
      EXPECT_EQ(*st.periodRef, 0.001);
      EXPECT_EQ(st.taskIndex, 1);
    } else {
      EXPECT_EQ(s.sampleTimeMapIndex, 0);
      EXPECT_EQ(*st.periodRef, 0.0);
      EXPECT_EQ(st.taskIndex, 0);
    }
    EXPECT_EQ(*st.offsetRef, 0.0);
  }
}

// Sizes of an entry's dimensions, read through the dimension map.
std::string Dims(const ModelDataMap& map, const SignalEntry& s) {
  // The entry gives the position of its first size and how many there are. Sizes 14 and 1 become
  // "14x1", and a scalar, stored as 1 and 1, becomes "1x1".
  const DimensionEntry& d = map.dimMap[s.dimMapIndex];
  std::string out;
  for (uint32_t k = 0; k < d.numDims; ++k) {
    if (k != 0) out += "x";
    out += std::to_string(map.dimArray[d.firstDimSlot + k]);
  }
  return out;
}

// Each computed signal and the map entry that describes it, as the signal
// record lists them.
struct SignalRow {
  // Byte offset within BatterySignals, added to the start of the signal record to get the expected
  // address.
  std::size_t offset;
  uint32_t mapEntry;
};
// The record's order and the map's order differ: batt_max_dis_pwr_kW comes near the end here but
// is entry 0 of the map. Moving a member of BatterySignals changes its offset automatically, while
// a reordered map needs new numbers here.
constexpr SignalRow kSignalRows[] = {
    {offsetof(BatterySignals, host_in), 2},
    {offsetof(BatterySignals, batt_current_A), 3},
    {offsetof(BatterySignals, batt_temp_C), 6},
    {offsetof(BatterySignals, BATT_capacity_Ah), 5},
    {offsetof(BatterySignals, batt_volts_V), 4},
    {offsetof(BatterySignals, init_charge_As), 10},
    {offsetof(BatterySignals, ees_SOC), 9},
    {offsetof(BatterySignals, charge_rate_A), 8},
    {offsetof(BatterySignals, batt_rs_dis_ohm), 17},
    {offsetof(BatterySignals, batt_rs_chg_ohm), 18},
    {offsetof(BatterySignals, batt_ocv_V), 19},
    {offsetof(BatterySignals, batt_heat_W), 14},
    {offsetof(BatterySignals, chem_pwr_kW), 11},
    {offsetof(BatterySignals, term_volts_V), 12},
    {offsetof(BatterySignals, rc_lt_dvdt), 15},
    {offsetof(BatterySignals, rc_st_dvdt), 16},
    {offsetof(BatterySignals, dis_chem_pwr_kW), 13},
    {offsetof(BatterySignals, temp_dTdt), 7},
    {offsetof(BatterySignals, batt_max_dis_pwr_kW), 0},
    {offsetof(BatterySignals, batt_max_chg_pwr_kW), 1},
};

TEST_F(DataMapAfterInitialize, EveryEntryAddressesItsSignalStorage) {
  const ModelDataMap& map = Map();
  void* const* addresses = Info().instanceMap.dataAddresses;
  // Cast to bytes so that the offsets from offsetof can be added directly.
  const auto* base = reinterpret_cast<const unsigned char*>(currentModel->signals);
  // Marks the entries reached. With 20 rows and 20 entries, a number used twice would leave
  // another one unmarked and fail the last loop.
  bool seen[20] = {};
  for (const SignalRow& row : kSignalRows) {
    ASSERT_LT(row.mapEntry, 20u);
    const SignalEntry& s = map.signalTable[row.mapEntry];
    SCOPED_TRACE(s.blockPath);
    EXPECT_EQ(s.addressSlot, row.mapEntry);
    EXPECT_EQ(addresses[s.addressSlot], base + row.offset);
    EXPECT_EQ(s.outputPort, 0);
    EXPECT_EQ(s.dataTypeIndex, 0);
    EXPECT_EQ(s.fixedPointMapIndex, 0);
    // Entry 2, the host input vector, is the only one that is not scalar.
    EXPECT_EQ(Dims(map, s), row.mapEntry == 2 ? "14x1" : "1x1");
    seen[row.mapEntry] = true;
  }
  for (bool covered : seen) EXPECT_TRUE(covered);
}

TEST_F(DataMapAfterInitialize, BlockPathsKeepDoubledSlashesAndLabels) {
  const SignalEntry* t = Map().signalTable;
  EXPECT_STREQ(t[0].blockPath, "KIVRA_Battery/Gain");
  EXPECT_STREQ(t[0].signalLabel, "batt_max_dis_pwr_kW");
  EXPECT_STREQ(t[2].blockPath, "KIVRA_Battery/Host Model (Master)");
  EXPECT_STREQ(t[2].signalLabel, "");
  EXPECT_STREQ(t[9].signalLabel, "ees_SOC");
  EXPECT_STREQ(t[19].blockPath,
               "KIVRA_Battery/Electrical/dynamic battery model/dynamic voltage // loss model/"
               "open circuit (pile) voltage/Product");
  for (uint32_t i = 0; i < 20; ++i) {
    ASSERT_NE(t[i].blockPath, nullptr);
    ASSERT_NE(t[i].signalLabel, nullptr);
    // 14 is the length of "KIVRA_Battery/", slash included.
    EXPECT_EQ(std::strncmp(t[i].blockPath, "KIVRA_Battery/", 14), 0) << t[i].blockPath;
  }
}

// The vector entry reaches the host inputs as the model read them in a step.
TEST_F(DataMapAfterInitialize, HostInputEntryReachesTheInputsOfTheLastStep) {
  double inputs[14];
  // Values 100 to 113, one per input, so that swapped or shifted elements would show.
  for (int i = 0; i < 14; ++i) inputs[i] = 100.0 + i;
  double outputs[13] = {};
  double step = 0.0;
  ASSERT_EQ(gt_sim_advance(inputs, 14, outputs, 13, &step), 0);
  const SignalEntry& entry = Map().signalTable[2];
  const auto* seen = static_cast<const double*>(Info().instanceMap.dataAddresses[entry.addressSlot]);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(seen[i], inputs[i]) << "input " << i;
}

TEST_F(DataMapAfterInitialize, EmptyParameterTableAnswers) {
  int32_t count = -5;
  EXPECT_EQ(gt_sim_getnumparams(&count), 0);
  EXPECT_EQ(count, 0);

  char name[8] = "XXXXXXX";
  double value = 42.0;
  // With no parameters, index 0 already lies past the end of the table.
  const uint32_t index = 0;
  const int32_t element = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(gt_sim_getparamnamval(name, &value, &index), 1);
  EXPECT_EQ(gt_sim_tuneparam("anything", &value, 8), 1);
  // Length 0 matches the first entry when there is one; with an empty table it must be refused as
  // well.
  EXPECT_EQ(gt_sim_tuneparam("", &value, 0), 1);
  EXPECT_EQ(gt_sim_tunelookup("anything", &element, &value, 8), 1);
  // Pushes out text still held in the stdio buffer, which the capture would otherwise miss.
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The name buffer and the value keep their starting contents, so the refused calls wrote nothing
  // through their pointers.
  EXPECT_STREQ(name, "XXXXXXX");
  EXPECT_EQ(value, 42.0);
}

}  // namespace
}  // namespace kivra::internal
