// Lanes against instances: every lane must give, bit for bit, what an
// instance of its parameter set gives for the same inputs, in the vector
// code and the portable code, and its run must move to an instance and back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "api/cycles.h"
#include "kivra/kivra.h"
#include "kivra/kivra.hpp"
#include "kivra/kivra_params.h"
#include "model/battery_records.h"

namespace kivra::internal {
namespace {

// Lanes and plain instances are fed the same input rows, and their outputs, states, signals and
// saved bytes are compared. LaneRows builds one lane's rows, Interleaved merges the lanes' rows
// into the order the lanes are stepped in, and Create and CreateLanes wrap the C handles in owning
// pointers. Same decides when two doubles agree, and ExpectSameRun and RunPart apply that rule to
// a finished run. The tests also move runs between lanes and instances, where both sides must have
// taken the same number of steps, and check which calls are refused.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Lane l's input rows: cycles that charge and discharge, clamp the charge
// counter, leave the maps in SOC and temperature, and feed NaN, infinities
// and signed zeros; neighbouring lanes take different branches at the same
// step.
test::InputRows LaneRows(int lane, int64_t steps) {
  // Static, so the file is read on the first call and shared by later calls for other lanes.
  static const test::InputRows drive =
      test::CycleFromCsv(KIVRA_SOURCE_DIR "/tests/windows/drive_cycle.csv", 0.0);
  static const test::InputRows edge =
      test::CycleFromCsv(KIVRA_SOURCE_DIR "/tests/windows/edge_values_cycle.csv", 0.0);
  test::InputRows rows;
  for (int64_t k = 0; k < steps; ++k) {
    double in[kInputCount];
    std::memcpy(in, kInputDefaults, sizeof in);
    // Replaces the whole row with row k of a recorded cycle and, once the cycle has ended, repeats
    // its last row: with n = 100, steps 99, 100 and 2000 all take row 99. The cycle must have at
    // least one row, since n - 1 is used as an index.
    auto held = [&](const test::InputRows& cycle) {
      const int64_t n = static_cast<int64_t>(cycle.size()) / kInputCount;
      std::memcpy(in, &cycle[(k < n ? k : n - 1) * kInputCount], sizeof in);
    };
    // Lanes six apart share a pattern, so lane 6 repeats lane 0's case and differs from it only in
    // the second current set after the switch.
    switch (lane % 6) {
      case 0:
        // Steps 0 to 499 carry 40 A, steps 500 to 999 carry -35 A, and so on: long stretches that
        // drive the charge far in one direction before it turns.
        in[kCurrent1A] = (k / 500) % 2 == 0 ? 40.0 : -35.0;
        break;
      case 1:
        held(drive);
        break;
      case 2:
        held(edge);
        break;
      case 3:
        // The sign changes every three steps, so the current sums to zero over six steps while the
        // starting charge of 1.5 and the temperatures stay at extreme values.
        in[kCurrent1A] = (k / 3) % 2 == 0 ? 20.0 : -20.0;
        in[kSocInit] = 1.5;
        in[kTempInitC] = -60.0;
        in[kAmbientTempC] = 90.0;
        break;
      case 4: {
        // One value per step, repeated every six steps: step 0 gives NaN, steps 1 and 2 give the
        // two zeros, step 3 gives 1e300 and step 5 infinity. What a NaN leaves behind in the run
        // is then carried through the finite steps that follow.
        const double currents[] = {kNaN, -0.0, 0.0, 1e300, -5.0, kInf};
        in[kCurrent1A] = currents[k % 6];
        in[kSocInit] = -0.2;
        in[kThermalMassJK] = 0.0;
        in[kNParallel] = 3.0;
        break;
      }
      default:
        // A fixed scatter of whole amperes from -50 to 50: k = 0, 1, 2, 3 give -50, -13, 24, -40.
        // As 37 and 101 have no common factor, all 101 values occur before the sequence repeats.
        in[kCurrent1A] = static_cast<double>((k * 37) % 101) - 50.0;
        in[kHeatCondWK] = 0.0;
        in[kVoltsGain] = -1.0;
        in[kCapacityAh] = 2.2;
        in[kTempInitC] = 44.99;
        in[kSocInit] = 0.97;
        break;
    }
    // Integer division: lanes 0 to 5 get 0 A and lane 6 gets 0.25 A. This has to follow the
    // switch, because the recorded cycles overwrite the whole row.
    in[kCurrent2A] = 0.25 * (lane / 6);
    test::AppendRow(rows, in);
  }
  return rows;
}

// All lanes' rows interleaved as kivra_lanes_step takes them.
std::vector<double> Interleaved(const std::vector<test::InputRows>& lanes, int64_t steps) {
  std::vector<double> all;
  // Steps are the outer loop, so the rows of all lanes for one step lie together. Lane l at step k
  // starts at row k * lanes + l; with 6 lanes, step 2 of lane 1 is row 13. The tests use the same
  // formula to find a lane's outputs.
  for (int64_t k = 0; k < steps; ++k) {
    for (const auto& rows : lanes) {
      all.insert(all.end(), rows.begin() + k * kInputCount, rows.begin() + (k + 1) * kInputCount);
    }
  }
  return all;
}

// unique_ptr skips its deleter for a null pointer, so an empty Params can stand for the built-in
// set without reaching kivra_params_free.
struct ParamsDeleter {
  void operator()(kivra_params* p) const { kivra_params_free(p); }
};
using Params = std::unique_ptr<kivra_params, ParamsDeleter>;

// Gives an empty pointer for a null name, which the callers pass on as the built-in set. The
// status is checked with EXPECT because ASSERT can only be used in functions that return void, so
// a failed load marks the test as failed but does not stop it.
Params Load(const char* name) {
  if (name == nullptr) return nullptr;
  kivra_params* p = nullptr;
  char message[256] = {};
  const std::string path = std::string(KIVRA_SOURCE_DIR "/examples/params/") + name;
  EXPECT_EQ(kivra_params_load_file(path.c_str(), &p, message, sizeof message), KIVRA_OK) << message;
  return Params(p);
}

struct InstanceDeleter {
  void operator()(kivra_instance* p) const { kivra_destroy(p); }
};
using Instance = std::unique_ptr<kivra_instance, InstanceDeleter>;

// Makes an instance for one parameter set, with null for the built-in one. The options are filled
// with defaults first and then changed, so kivra_options_init must stay ahead of the assignments.
Instance Create(const kivra_params* params) {
  kivra_options options;
  kivra_options_init(&options);
  options.params = params;
  // The edge cycles carry NaN and infinite inputs, which the model takes
  // when they are passed through.
  options.unchecked_inputs = 1;
  kivra_instance* created = nullptr;
  EXPECT_EQ(kivra_create(&options, &created), KIVRA_OK);
  return Instance(created);
}

struct LanesDeleter {
  void operator()(kivra_lanes* p) const { kivra_lanes_destroy(p); }
};
using Lanes = std::unique_ptr<kivra_lanes, LanesDeleter>;

// Makes one lane per entry of sets and adds KIVRA_LANES_UNCHECKED to whatever flags are given,
// matching the unchecked instances from Create. A test that needs checked inputs has to call
// kivra_lanes_create itself.
Lanes CreateLanes(const std::vector<const kivra_params*>& sets, uint32_t flags) {
  kivra_lanes* created = nullptr;
  EXPECT_EQ(kivra_lanes_create(static_cast<int32_t>(sets.size()), sets.data(),
                               flags | KIVRA_LANES_UNCHECKED, &created),
            KIVRA_OK);
  return Lanes(created);
}

// The saved state up to the log: run record, clocks, signals, states, work
// memory, exchange inputs and outputs (api_state.cpp's layout). An instance
// that took a lane's run has its own log, so the comparison stops there.
std::vector<unsigned char> RunPart(const kivra_instance* instance) {
  // The size is asked for first, so the buffer fits the whole saved state, log included; the part
  // after the run is cut off below.
  size_t size = 0;
  EXPECT_EQ(kivra_state_size(instance, &size), KIVRA_OK);
  std::vector<unsigned char> blob(size);
  EXPECT_EQ(kivra_save_state(instance, blob.data(), size, &size), KIVRA_OK);
  constexpr size_t kHeader = 32;
  // The terms before sizeof(BatterySignals) add up to 73, the value kSignals has below. A change
  // to the saved layout must be made in both places, and in the fixed offsets 44, 52 and 60.
  constexpr size_t kRun = 4 + 8 + 4 + 4 + 8 + 4 * 4 + 2 * 8 + 8 + 4 + 1 + sizeof(BatterySignals) +
                          sizeof(BatteryStates) + sizeof(BatteryWork) + (kInputCount + kOutputCount) * 8;
  EXPECT_GE(blob.size(), kHeader + kRun);
  std::vector<unsigned char> run(blob.begin() + kHeader, blob.begin() + kHeader + kRun);
  // Every NaN among the doubles made one, as Same counts them.
  constexpr size_t kSignals = 73;
  // Each section starts where the one before it ends, with no padding between them, as the fields
  // are summed in kRun.
  constexpr size_t kStates = kSignals + sizeof(BatterySignals);
  constexpr size_t kWork = kStates + sizeof(BatteryStates);
  constexpr size_t kExchange = kWork + sizeof(BatteryWork);
  constexpr size_t kHints = kWork + offsetof(BatteryWork, hints);
  // Byte offsets of the doubles inside the run. Only these are normalized; the integer fields
  // between them are still compared byte for byte, so a double missing from this list could fail
  // on a NaN's payload alone.
  std::vector<size_t> doubles = {44, 52, 60, kWork + offsetof(BatteryWork, volts_memory),
                                 kHints + offsetof(BatteryLookupHints, branch_A)};
  // The two impedance points inside the hints hold two fractions each, which adds four offsets.
  for (size_t point : {offsetof(BatteryLookupHints, discharge), offsetof(BatteryLookupHints, charge)}) {
    doubles.push_back(kHints + point + offsetof(ImpedancePoint, currentFraction));
    doubles.push_back(kHints + point + offsetof(ImpedancePoint, socFraction));
  }
  // Treats BatterySignals as a plain array of doubles; a member of another type would make these
  // offsets wrong.
  for (size_t k = 0; k < sizeof(BatterySignals) / 8; ++k) doubles.push_back(kSignals + 8 * k);
  for (size_t k = 0; k < kStateCount; ++k) doubles.push_back(kStates + 8 * k);
  for (size_t k = 0; k < kInputCount + kOutputCount; ++k) doubles.push_back(kExchange + 8 * k);
  // The doubles are copied out and back with memcpy because they are not aligned: the signals
  // start at byte 73, which is no multiple of 8.
  for (size_t at : doubles) {
    double v;
    std::memcpy(&v, &run[at], sizeof v);
    if (std::isnan(v)) std::memcpy(&run[at], &kNaN, sizeof kNaN);
  }
  return run;
}

// Bit for bit, except that any two NaNs count as the same: where two NaNs
// meet in one operation, which one comes out (its sign and payload) follows
// the operand order the compiler picked for that commutative operation, in
// one instance's code and in the lanes' alike.
bool Same(double a, double b) {
  // Comparing bytes tells 0.0 from -0.0, which == would count as equal. The second half accepts
  // two NaNs with different bits; a NaN against a number still differs.
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}
bool SameValues(const double* a, const double* b, int n) {
  for (int i = 0; i < n; ++i) {
    if (!Same(a[i], b[i])) return false;
  }
  return true;
}

// Which values of two rows differ, with both values, for a failure message.
std::string Differences(const double* got, const double* want, int n) {
  // Uses Same, like SameValues, so the text is empty exactly when the rows count as equal.
  std::string text;
  for (int i = 0; i < n; ++i) {
    if (Same(got[i], want[i])) continue;
    // 17 significant digits identify a double exactly, so values that differ in the last bit print
    // differently. Such a number takes at most 24 characters, so two of them with the index and
    // the text between fit in 96.
    char item[96];
    std::snprintf(item, sizeof item, " [%d] %.17g vs %.17g", i, got[i], want[i]);
    text += item;
  }
  return text;
}

// Compares a lane with an instance through the public getters. An ASSERT in here returns from this
// helper only, and the calling test goes on.
void ExpectSameRun(const kivra_lanes* lanes, int32_t lane, const kivra_instance* instance) {
  // Both buffers are used in turn for states, signals and outputs, so none of the three counts may
  // exceed 32.
  double a[32];
  double b[32];
  ASSERT_EQ(kivra_lanes_get_states(lanes, lane, a, kStateCount), KIVRA_OK);
  ASSERT_EQ(kivra_get_states(instance, b, kStateCount), KIVRA_OK);
  EXPECT_TRUE(SameValues(a, b, kStateCount))
      << "states of lane " << lane << ":" << Differences(a, b, kStateCount);
  ASSERT_EQ(kivra_lanes_get_signals(lanes, lane, a, kSignalCount), KIVRA_OK);
  ASSERT_EQ(kivra_get_signals(instance, b, kSignalCount), KIVRA_OK);
  EXPECT_TRUE(SameValues(a, b, kSignalCount))
      << "signals of lane " << lane << ":" << Differences(a, b, kSignalCount);
  ASSERT_EQ(kivra_lanes_get_outputs(lanes, lane, a, kOutputCount), KIVRA_OK);
  ASSERT_EQ(kivra_get_outputs(instance, b, kOutputCount), KIVRA_OK);
  EXPECT_TRUE(SameValues(a, b, kOutputCount))
      << "outputs of lane " << lane << ":" << Differences(a, b, kOutputCount);
}

struct LaneCase {
  const char* name;
  int32_t lanes;
  // Parameter file of each lane in turn (cycled), nullptr for the built-in set.
  std::vector<const char*> sets;
  // Passed to CreateLanes, which adds the unchecked flag.
  uint32_t flags;
};

class LanesMatchInstances : public ::testing::TestWithParam<LaneCase> {};

// Steps all lanes together, then replays each lane alone on an instance of its own set and
// compares every step's outputs and the final run.
TEST_P(LanesMatchInstances, OutputsStatesSignalsAndWorkMemoryBitForBit) {
  const LaneCase& c = GetParam();
  // Long enough for lane 0's current to change sign four times, at steps 500, 1000, 1500 and 2000.
  constexpr int64_t kSteps = 2200;
  std::vector<Params> owned;
  std::vector<const kivra_params*> sets;
  std::vector<test::InputRows> rows;
  for (int32_t l = 0; l < c.lanes; ++l) {
    // The sets are cycled over the lanes: with two sets and six lanes, lanes 0, 2 and 4 take the
    // first and lanes 1, 3 and 5 the second. The raw pointers in sets stay valid when owned grows,
    // as only the owning pointers move.
    owned.push_back(Load(c.sets[l % c.sets.size()]));
    sets.push_back(owned.back().get());
    rows.push_back(LaneRows(l, kSteps));
  }
  Lanes lanes = CreateLanes(sets, c.flags);
  ASSERT_NE(lanes, nullptr);
  const std::vector<double> inputs = Interleaved(rows, kSteps);
  std::vector<double> out(static_cast<size_t>(kSteps * c.lanes * kOutputCount));
  // Two calls, so that a block's records also survive between calls.
  const int64_t first = 700;
  ASSERT_EQ(kivra_lanes_step(lanes.get(), inputs.data(), out.data(), first), KIVRA_OK);
  ASSERT_EQ(kivra_lanes_step(lanes.get(), inputs.data() + first * c.lanes * kInputCount,
                             out.data() + first * c.lanes * kOutputCount, kSteps - first),
            KIVRA_OK);

  for (int32_t l = 0; l < c.lanes; ++l) {
    // The instance takes its 2200 steps in one batch while the lanes took 700 and then 1500, so
    // the split must not show in the results.
    Instance pack = Create(sets[l]);
    std::vector<double> expected(static_cast<size_t>(kSteps * kOutputCount));
    ASSERT_EQ(kivra_step_batch(pack.get(), rows[l].data(), expected.data(), kSteps, nullptr),
              KIVRA_OK);
    for (int64_t k = 0; k < kSteps; ++k) {
      // Row k * lanes + l of the interleaved outputs: with 7 lanes, step 2 of lane 3 is row 17.
      const double* got = &out[(k * c.lanes + l) * kOutputCount];
      // Stops at the first differing step, since a difference in the state would be repeated in
      // the steps after it.
      ASSERT_TRUE(SameValues(got, &expected[k * kOutputCount], kOutputCount))
          << "lane " << l << " step " << k << ":"
          << Differences(got, &expected[k * kOutputCount], kOutputCount);
    }
    ExpectSameRun(lanes.get(), l, pack.get());
    // The saved bytes also cover the run record, clocks and work memory, which the getters in
    // ExpectSameRun do not return. Copying the lane into a new instance is what makes them
    // comparable.
    Instance copy = Create(sets[l]);
    ASSERT_EQ(kivra_lanes_copy_to_instance(lanes.get(), l, copy.get()), KIVRA_OK);
    EXPECT_EQ(RunPart(copy.get()), RunPart(pack.get())) << "saved run of lane " << l;
  }
}

// The lambda turns the case name into the test name, so the names may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sets, LanesMatchInstances,
    ::testing::Values(
        LaneCase{"builtin_7_lanes", 7, {nullptr}, 0},
        LaneCase{"builtin_7_lanes_portable", 7, {nullptr}, KIVRA_LANES_PORTABLE},
        LaneCase{"one_lane", 1, {nullptr}, 0},
        // Lanes of one block with different values in tables of the same sizes.
        LaneCase{"builtin_and_scaled", 6, {nullptr, "builtin-scaled.json"}, 0},
        // Other sizes, impedances that change with temperature.
        LaneCase{"cell_20Ah", 5, {"example-20Ah-cell.json"}, 0},
        LaneCase{"cell_20Ah_portable", 5, {"example-20Ah-cell.json"}, KIVRA_LANES_PORTABLE}),
    [](const ::testing::TestParamInfo<LaneCase>& info) { return std::string(info.param.name); });

// Follows one run by two routes: the reference instance steps it from start to end, while the same
// run goes from a lane through a saved state into an instance and back into a different lane.
TEST(Lanes, RunMovesToAnInstanceThroughASavedStateAndBack) {
  constexpr int32_t kLanes = 6;
  // Lane 4 is the one fed NaN, infinity and signed zeros, so the moved run comes from those
  // inputs.
  constexpr int32_t kLane = 4;
  constexpr int64_t kSteps = 900;
  std::vector<test::InputRows> rows;
  for (int32_t l = 0; l < kLanes; ++l) rows.push_back(LaneRows(l, 3 * kSteps));
  const std::vector<double> inputs = Interleaved(rows, 3 * kSteps);
  const std::vector<const kivra_params*> sets(kLanes, nullptr);
  Lanes lanes = CreateLanes(sets, 0);
  Instance reference = Create(nullptr);
  // Advances all lanes and the reference by kSteps from step from, without collecting outputs.
  // Calls must be made with from = 0 and then kSteps, because the position in the rows is not
  // taken from the run.
  auto stepBoth = [&](int64_t from) {
    ASSERT_EQ(kivra_lanes_step(lanes.get(), inputs.data() + from * kLanes * kInputCount, nullptr,
                               kSteps),
              KIVRA_OK);
    ASSERT_EQ(kivra_step_batch(reference.get(), rows[kLane].data() + from * kInputCount, nullptr,
                               kSteps, nullptr),
              KIVRA_OK);
  };
  stepBoth(0);

  // Lane -> instance -> saved state -> another instance -> lane.
  Instance moved = Create(nullptr);
  ASSERT_EQ(kivra_lanes_copy_to_instance(lanes.get(), kLane, moved.get()), KIVRA_OK);
  // A buffer larger than the state; size then holds the length that is handed to the restore call.
  std::vector<unsigned char> blob(1 << 20);
  size_t size = 0;
  ASSERT_EQ(kivra_save_state(moved.get(), blob.data(), blob.size(), &size), KIVRA_OK);
  Instance restored = Create(nullptr);
  ASSERT_EQ(kivra_restore_state(restored.get(), blob.data(), size), KIVRA_OK);
  // The restored instance takes steps 900 to 1799 on its own; stepBoth then takes the lanes and
  // the reference over the same steps, so all three stand at 1800.
  ASSERT_EQ(kivra_step_batch(restored.get(), rows[kLane].data() + kSteps * kInputCount, nullptr,
                             kSteps, nullptr),
            KIVRA_OK);
  stepBoth(kSteps);
  ExpectSameRun(lanes.get(), kLane, restored.get());
  EXPECT_EQ(RunPart(restored.get()), RunPart(reference.get()));

  // The instance's run replaces another lane's, which then follows it.
  ASSERT_EQ(kivra_lanes_copy_from_instance(lanes.get(), 1, restored.get()), KIVRA_OK);
  // Inputs of the last stretch, steps 1800 to 2699. Lane 1 now holds lane 4's run, so its rows are
  // replaced by lane 4's; with its own inputs it would leave the reference at once.
  test::InputRows moreRows(inputs.begin() + 2 * kSteps * kLanes * kInputCount, inputs.end());
  for (int64_t k = 0; k < kSteps; ++k) {
    std::memcpy(&moreRows[(k * kLanes + 1) * kInputCount], &rows[kLane][(2 * kSteps + k) * kInputCount],
                kInputCount * sizeof(double));
  }
  ASSERT_EQ(kivra_lanes_step(lanes.get(), moreRows.data(), nullptr, kSteps), KIVRA_OK);
  // Stepped directly and not through stepBoth, which would feed the lanes the unchanged inputs.
  ASSERT_EQ(kivra_step_batch(reference.get(), rows[kLane].data() + 2 * kSteps * kInputCount,
                             nullptr, kSteps, nullptr),
            KIVRA_OK);
  ExpectSameRun(lanes.get(), 1, reference.get());
  // Lane 4 must still follow the reference, which shows that writing lane 1 left its neighbour
  // alone.
  ExpectSameRun(lanes.get(), kLane, reference.get());
  Instance last = Create(nullptr);
  ASSERT_EQ(kivra_lanes_copy_to_instance(lanes.get(), 1, last.get()), KIVRA_OK);
  EXPECT_EQ(RunPart(last.get()), RunPart(reference.get()));
}

TEST(Lanes, CppWrapperStepsLaneByLaneAndMovesARun) {
  constexpr int32_t kLanes = 5;
  constexpr int64_t kSteps = 300;
  std::vector<test::InputRows> rows;
  for (int32_t l = 0; l < kLanes; ++l) rows.push_back(LaneRows(l, kSteps));
  kivra::Lanes lanes(kLanes, {}, KIVRA_LANES_UNCHECKED);
  const std::vector<double> out = lanes.Step(Interleaved(rows, kSteps));
  ASSERT_EQ(out.size(), static_cast<size_t>(kSteps * kLanes * kOutputCount));
  kivra::Pack pack(kivra::Options(nullptr, nullptr, false));
  const std::vector<double> expected = pack.StepBatch(rows[3]);
  for (int64_t k = 0; k < kSteps; ++k) {
    ASSERT_TRUE(SameValues(&out[(k * kLanes + 3) * kOutputCount], &expected[k * kOutputCount],
                           kOutputCount))
        << "step " << k;
  }
  kivra::Pack moved(kivra::Options(nullptr, nullptr, false));
  lanes.CopyTo(3, moved);
  // This pack has not stepped itself; its count of 300 came with the lane's run.
  EXPECT_EQ(moved.StepCount(), static_cast<uint64_t>(kSteps));
  EXPECT_TRUE(SameValues(moved.GetStates().data(), pack.GetStates().data(), kStateCount));
  // A new pack has taken no step while the lanes have taken 300, so the copy is refused, and the
  // wrapper reports that as an exception.
  EXPECT_THROW(lanes.CopyFrom(0, kivra::Pack()), kivra::Error);
}

TEST(Lanes, PortableCodeIsTakenByFlagOrEnvironment) {
  const std::vector<const kivra_params*> sets(3, nullptr);
  // The temporary Lanes lives until the end of the full expression, so its handle is still valid
  // during the call.
  EXPECT_EQ(kivra_lanes_vectorized(CreateLanes(sets, KIVRA_LANES_PORTABLE).get()), 0);
  ASSERT_EQ(setenv("KIVRA_LANES_PORTABLE", "1", 1), 0);
  EXPECT_EQ(kivra_lanes_vectorized(CreateLanes(sets, 0).get()), 0);
  // Must come before the check below, which expects the choice to follow the processor alone, and
  // keeps the setting out of later tests in the same process.
  ASSERT_EQ(unsetenv("KIVRA_LANES_PORTABLE"), 0);
#if defined(__x86_64__) && !defined(_WIN32)
  __builtin_cpu_init();
  EXPECT_EQ(kivra_lanes_vectorized(CreateLanes(sets, 0).get()),
            __builtin_cpu_supports("avx2") ? 1 : 0);
#endif
}

TEST(Lanes, RefusesWhatItCannotTake) {
  kivra_lanes* none = nullptr;
  EXPECT_EQ(kivra_lanes_create(0, nullptr, 0, &none), KIVRA_ERROR_ARGUMENT);
  // Refused for the flag value 8 alone: two lanes with null sets and no flags are accepted just
  // below.
  EXPECT_EQ(kivra_lanes_create(2, nullptr, 8u, &none), KIVRA_ERROR_ARGUMENT);

  // Checked lanes refuse a whole call with one input out of range, stepping
  // no lane, and name the step, the lane and the input.
  kivra_lanes* checked = nullptr;
  ASSERT_EQ(kivra_lanes_create(2, nullptr, 0, &checked), KIVRA_OK);
  Lanes checkedLanes(checked);
  // Two steps of two lanes, four rows in all. Row 3 is step 1 of lane 1, which the message has to
  // name.
  std::vector<double> twoSteps(4 * kInputCount);
  for (int r = 0; r < 4; ++r) {
    std::memcpy(&twoSteps[r * kInputCount], kInputDefaults, sizeof kInputDefaults);
  }
  twoSteps[3 * kInputCount + kCurrent1A] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(kivra_lanes_step(checked, twoSteps.data(), nullptr, 2), KIVRA_ERROR_RANGE);
  EXPECT_NE(std::string(kivra_lanes_last_error(checked)).find("step 1, lane 1: current1_A = nan"),
            std::string::npos)
      << kivra_lanes_last_error(checked);
  // Starts at 1 so that the 0 expected afterwards must have been written by the call.
  uint64_t taken = 1;
  ASSERT_EQ(kivra_lanes_get_step_count(checked, &taken), KIVRA_OK);
  EXPECT_EQ(taken, 0u);
  // The first step's rows are valid, so the same lanes can still be stepped after the refusal.
  EXPECT_EQ(kivra_lanes_step(checked, twoSteps.data(), nullptr, 1), KIVRA_OK);
  Params other = Load("example-20Ah-cell.json");
  // The built-in set and the 20 Ah set differ in table sizes and cannot share lanes, unlike the
  // scaled set used above.
  const kivra_params* mixed[] = {nullptr, other.get()};
  EXPECT_EQ(kivra_lanes_create(2, mixed, 0, &none), KIVRA_ERROR_PARAMS);
  EXPECT_EQ(none, nullptr);

  Lanes lanes = CreateLanes({nullptr, nullptr}, 0);
  double row[2 * kInputCount];
  std::memcpy(row, kInputDefaults, sizeof kInputDefaults);
  std::memcpy(row + kInputCount, kInputDefaults, sizeof kInputDefaults);
  EXPECT_EQ(kivra_lanes_step(lanes.get(), nullptr, nullptr, 1), KIVRA_ERROR_ARGUMENT);
  EXPECT_EQ(kivra_lanes_step(lanes.get(), row, nullptr, -1), KIVRA_ERROR_ARGUMENT);
  double states[kStateCount];
  // Lanes are numbered from 0, so index 2 is the first one past two lanes.
  EXPECT_EQ(kivra_lanes_get_states(lanes.get(), 2, states, kStateCount), KIVRA_ERROR_ARGUMENT);

  Instance pack = Create(nullptr);
  ASSERT_EQ(kivra_step(pack.get(), nullptr), KIVRA_OK);
  EXPECT_EQ(kivra_lanes_copy_from_instance(lanes.get(), 0, pack.get()), KIVRA_ERROR_STATE)
      << "an instance one step ahead of the lanes";
  EXPECT_NE(std::string(kivra_lanes_last_error(lanes.get())), "");
  Instance foreign = Create(other.get());
  EXPECT_EQ(kivra_lanes_copy_to_instance(lanes.get(), 0, foreign.get()), KIVRA_ERROR_PARAMS);
  // Brings the lanes to one step as well, after which the copy refused above is accepted.
  ASSERT_EQ(kivra_lanes_step(lanes.get(), row, nullptr, 1), KIVRA_OK);
  EXPECT_EQ(kivra_lanes_copy_from_instance(lanes.get(), 0, pack.get()), KIVRA_OK);
}

}  // namespace
}  // namespace kivra::internal
