// The protocol runner on a real instance. Where a step's end can be found
// another way, the loaded module's exports are driven step by step with the
// same current and the step must end on the first step at which they show
// the condition.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "kivra/kivra.hpp"
#include "protocol/parse.h"
#include "protocol/runner.h"

namespace kivra::internal::protocol {
namespace {

using Row = std::array<double, KIVRA_OUTPUT_COUNT>;

constexpr int kCurrent = 0;
constexpr int kVolts = 1;
constexpr int kSoc = 3;

using InputRow = std::array<double, KIVRA_INPUT_COUNT>;

struct Recorder : RunObserver {
  std::vector<InputRow> inputs;
  std::vector<Row> rows;
  std::vector<int64_t> steps;
  std::vector<int64_t> cycles;
  std::vector<double> times;
  void OnRow(const RowView& r) override {
    Row row;
    std::copy(r.outputs, r.outputs + KIVRA_OUTPUT_COUNT, row.begin());
    rows.push_back(row);
    InputRow in;
    std::copy(r.inputs, r.inputs + KIVRA_INPUT_COUNT, in.begin());
    inputs.push_back(in);
    steps.push_back(r.step);
    cycles.push_back(r.cycle);
    times.push_back(r.time_s);
  }
};

// A pack at the host defaults with the given initial state of charge.
Pack PackAt(double soc) {
  Pack pack;
  pack.SetInput("soc_init", soc);
  return pack;
}

RunResult RunText(Pack& pack, const std::string& text, Recorder& recorder) {
  RunOptions options;
  options.observer = &recorder;
  return RunProtocol(pack.handle(), ParseProtocol(text), options);
}

// The exports of the module, loaded on its own as a co-simulation host does.
class Exports {
 public:
  Exports() {
    const char* path = std::getenv("KIVRA_MODULE");
    lib_ = path != nullptr ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (lib_ == nullptr) return;
    init_ = reinterpret_cast<int32_t (*)()>(dlsym(lib_, "gt_sim_initialize"));
    advance_ = reinterpret_cast<int32_t (*)(const double*, int32_t, double*, int32_t, double*)>(
        dlsym(lib_, "gt_sim_advance"));
    terminate_ = reinterpret_cast<int32_t (*)()>(dlsym(lib_, "gt_sim_terminate"));
  }
  ~Exports() {
    if (lib_ != nullptr) dlclose(lib_);
  }
  bool loaded() const { return init_ != nullptr && advance_ != nullptr && terminate_ != nullptr; }

  // Steps at a constant current from the host defaults until `stop` holds
  // for a step's outputs (or `limit` steps); returns every step's outputs.
  std::vector<Row> RunUntil(double soc, double current, int64_t limit,
                            const std::function<bool(const Row&)>& stop) {
    const InputRow in = {current, 0, 0, 25, 4.4, soc, 0, 0, 1, 8, 25, 1, 1000, 1};
    return Play([&](int64_t) { return &in; }, limit, stop);
  }

  // Steps with the given inputs, one row per step.
  std::vector<Row> Replay(const std::vector<InputRow>& inputs) {
    return Play([&](int64_t n) { return &inputs[static_cast<std::size_t>(n)]; },
                static_cast<int64_t>(inputs.size()), [](const Row&) { return false; });
  }

 private:
  template <class InputsOf>
  std::vector<Row> Play(InputsOf inputsOf, int64_t limit,
                        const std::function<bool(const Row&)>& stop) {
    std::vector<Row> rows;
    if (init_() != 0) return rows;
    double h = 0.0;
    for (int64_t n = 0; n < limit; ++n) {
      Row out;
      advance_(inputsOf(n)->data(), KIVRA_INPUT_COUNT, out.data(), KIVRA_OUTPUT_COUNT, &h);
      rows.push_back(out);
      if (n > 0 && stop(out)) break;
    }
    // The module writes its result file at terminate; only its working
    // directory would see it, and the test needs none.
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    terminate_();
    std::filesystem::remove(std::filesystem::temp_directory_path() / "KIVRA_Battery.mat");
    std::filesystem::current_path(cwd);
    return rows;
  }

  void* lib_ = nullptr;
  int32_t (*init_)() = nullptr;
  int32_t (*advance_)(const double*, int32_t, double*, int32_t, double*) = nullptr;
  int32_t (*terminate_)() = nullptr;
};

struct EndCase {
  const char* protocol;
  std::function<bool(const Row&)> oracle;  // the end as the exports' outputs show it
  int64_t limit;                            // steps, when the protocol gives a duration
  const char* reason;
  RunEnd end;
};

class DischargeEnd : public ::testing::TestWithParam<EndCase> {};

// 1C from SOC 0.12 crosses 3.0 V/cell after about three minutes of model time.
TEST_P(DischargeEnd, LandsOnTheFirstStepTheExportsShowIt) {
  const EndCase& c = GetParam();
  Exports exports;
  ASSERT_TRUE(exports.loaded()) << "KIVRA_MODULE: " << dlerror();
  const std::vector<Row> expected = exports.RunUntil(0.12, 4.4, c.limit, c.oracle);
  ASSERT_FALSE(expected.empty());
  ASSERT_LT(expected.size(), 1'000'000u) << "the oracle never held";

  Pack pack = PackAt(0.12);
  Recorder rec;
  const RunResult result = RunText(pack, c.protocol, rec);
  ASSERT_EQ(result.steps.size(), 1u);
  const StepRecord& s = result.steps[0];
  EXPECT_EQ(s.end_reason, c.reason);
  EXPECT_EQ(result.end, c.end);
  EXPECT_EQ(s.model_steps, static_cast<int64_t>(expected.size()));
  ASSERT_EQ(rec.rows.size(), expected.size());
  // Every row equals the exports' bit for bit (NaN never arises here).
  for (std::size_t k = 0; k < expected.size(); ++k) {
    ASSERT_EQ(rec.rows[k], expected[k]) << "row " << k;
  }
  EXPECT_EQ(s.start_s, 0.0);
  EXPECT_EQ(s.end_s, rec.times.back() + KIVRA_STEP_SIZE);
  EXPECT_NEAR(s.charge_Ah, 4.4 * static_cast<double>(expected.size()) * 0.001 / 3600.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, DischargeEnd,
    ::testing::Values(
        EndCase{"Discharge at 1C until 3.0 V/cell",
                [](const Row& r) { return r[kVolts] <= 3.0 * 8; }, 1'000'000,
                "condition: V <= 3.0 V/cell", RunEnd::kCompleted},
        EndCase{"Discharge at 4.4 A for 20 s or until 3.0 V/cell",
                [](const Row&) { return false; }, 20'000, "duration", RunEnd::kCompleted},
        EndCase{"Discharge at 1C until V < 24.8 V or SOC < 0.05",
                [](const Row& r) { return r[kVolts] < 24.8 || r[kSoc] < 0.05; }, 1'000'000,
                "condition: V < 24.8 V", RunEnd::kCompleted},
        EndCase{"Stop when SOC <= 9 %\nDischarge at 1C until 3.0 V/cell",
                [](const Row& r) { return r[kSoc] <= 0.09; }, 1'000'000,
                "global stop: SOC <= 9 %", RunEnd::kStopped}));

// The currents the runner chose, fed to the exports, give the same outputs
// bit for bit: the model evaluations behind holds, power steps and step ends
// leave the run untouched.
TEST(ProtocolRun, ReplaysThroughTheExports) {
  Exports exports;
  ASSERT_TRUE(exports.loaded()) << "KIVRA_MODULE: " << dlerror();
  Pack pack = PackAt(0.97);
  Recorder rec;
  RunText(pack,
          "Discharge at 1C for 2 s; Rest for 1 s; Charge at 2 A until 3.42 V/cell or for 3 s\n"
          "Hold at 3.42 V/cell for 2 s; Discharge at 40 W for 2 s; Charge at 0.1 kW for 1 s",
          rec);
  ASSERT_EQ(rec.rows.size(), 11'000u);
  const std::vector<Row> expected = exports.Replay(rec.inputs);
  ASSERT_EQ(expected.size(), rec.rows.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    ASSERT_EQ(rec.rows[k], expected[k]) << "row " << k;
  }
}

// Cycles count the outermost Repeat's iterations; a global stop ends the
// run inside a Repeat on the first row that shows it.
TEST(ProtocolRun, RepeatsAndGlobalStop) {
  Pack pack = PackAt(0.3);
  Recorder rec;
  const RunResult result = RunText(pack,
                               "Stop when SOC < 0.2\n"
                               "Rest for 2 s\n"
                               "Repeat 5 {\n"
                               "  Repeat 2 { Discharge at 2C for 30 s; Rest for 5 s }\n"
                               "  Rest for 10 s\n"
                               "}\n",
                               rec);
  EXPECT_EQ(result.end, RunEnd::kStopped);
  EXPECT_EQ(result.stop, "SOC < 0.2");
  // Each iteration takes 2 x 8.8 A x 30 s = 528 A*s, 1/30 of the charge: the
  // fourth iteration's first discharge ends below 0.2.
  struct Expect {
    int64_t cycle;
    const char* text;
    int64_t steps;
  };
  std::vector<Expect> expect = {{0, "Rest for 2 s", 2000}};
  for (int64_t cycle = 1; cycle <= 3; ++cycle) {
    for (int i = 0; i < 2; ++i) {
      expect.push_back({cycle, "Discharge at 2C for 30 s", 30'000});
      expect.push_back({cycle, "Rest for 5 s", 5000});
    }
    expect.push_back({cycle, "Rest for 10 s", 10'000});
  }
  expect.push_back({4, "Discharge at 2C for 30 s", 0});
  ASSERT_EQ(result.steps.size(), expect.size());
  int64_t rows = 0;
  for (std::size_t i = 0; i < expect.size(); ++i) {
    const StepRecord& s = result.steps[i];
    EXPECT_EQ(s.step, static_cast<int64_t>(i) + 1);
    EXPECT_EQ(s.cycle, expect[i].cycle) << i;
    EXPECT_EQ(s.text, expect[i].text) << i;
    if (expect[i].steps != 0) {
      EXPECT_EQ(s.model_steps, expect[i].steps) << i;
    }
    if (i > 0) {
      EXPECT_EQ(s.start_s, result.steps[i - 1].end_s) << i;
    }
    EXPECT_EQ(s.end_reason, i + 1 < expect.size() ? "duration" : "global stop: SOC < 0.2");
    rows += s.model_steps;
  }
  EXPECT_EQ(result.model_steps, rows);
  ASSERT_EQ(static_cast<int64_t>(rec.rows.size()), rows);
  // The stop row is the first below 0.2, and the rows carry their step and cycle.
  std::size_t firstBelow = 0;
  while (!(rec.rows[firstBelow][kSoc] < 0.2)) ++firstBelow;
  EXPECT_EQ(firstBelow, rec.rows.size() - 1);
  EXPECT_EQ(rec.steps.back(), static_cast<int64_t>(expect.size()));
  EXPECT_EQ(rec.cycles.back(), 4);
  EXPECT_EQ(rec.cycles[2000 + 30'000], 1);
  EXPECT_EQ(rec.steps[2000 + 30'000], 3);
  // A discharge step moves 8.8 A x 30 s; the rests none.
  EXPECT_NEAR(result.steps[1].charge_Ah, 8.8 * 30 / 3600, 1e-9);
  EXPECT_EQ(result.steps[2].charge_Ah, 0.0);
  EXPECT_GT(result.steps[1].energy_Wh, result.steps[1].charge_Ah * 3.0 * 8);
  EXPECT_LT(result.steps[1].energy_Wh, result.steps[1].charge_Ah * 3.4 * 8);
}

// A voltage hold: from the second row on (the first still reports the
// voltage computed with the previous step's current) the terminal voltage
// is the target within 1 mV, it never passes the target by more than 1 mV
// in the hold's direction, and the step ends on the first row at or below
// its current condition.
struct HoldCase {
  const char* protocol;
  double soc;
  double target_V;
  int direction;           // -1 charge: no row above target + 1 mV; +1 discharge: none below
  double endCurrent_A;     // 0: the hold ends on its duration
};

class VoltageHold : public ::testing::TestWithParam<HoldCase> {};

TEST_P(VoltageHold, SettlesAndHolds) {
  const HoldCase& c = GetParam();
  Pack pack = PackAt(c.soc);
  Recorder rec;
  const RunResult result = RunText(pack, c.protocol, rec);
  const StepRecord& hold = result.steps.back();
  ASSERT_EQ(hold.text.rfind("Hold", 0), 0u);
  std::size_t first = 0;
  while (rec.steps[first] != hold.step) ++first;

  int64_t settled = -1;  // hold rows before the voltage is within 1 mV for good
  double worst = 0.0;    // largest error after settling
  double overshoot = 0.0;
  for (std::size_t k = first; k < rec.rows.size(); ++k) {
    const double error = rec.rows[k][kVolts] - c.target_V;
    overshoot = std::max(overshoot, -c.direction * error);
    if (std::fabs(error) > 1e-3) settled = -1;
    if (std::fabs(error) <= 1e-3 && settled < 0) settled = static_cast<int64_t>(k - first);
    if (settled >= 0) worst = std::max(worst, std::fabs(error));
  }
  double fromSecond = 0.0;  // the rows whose voltage the hold's own currents gave
  for (std::size_t k = first + 1; k < rec.rows.size(); ++k) {
    fromSecond = std::max(fromSecond, std::fabs(rec.rows[k][kVolts] - c.target_V));
  }
  for (std::size_t k = 0; k < first; ++k) {
    overshoot = std::max(overshoot, -c.direction * (rec.rows[k][kVolts] - c.target_V));
  }
  ASSERT_GE(settled, 0) << "never settled";
  EXPECT_LE(settled, 10);
  EXPECT_LE(worst, 1e-3);
  EXPECT_LE(overshoot, 1e-3);
  if (c.endCurrent_A > 0) {
    EXPECT_EQ(hold.end_reason, "condition: |I| <= C/20");
    EXPECT_LE(std::fabs(rec.rows.back()[kCurrent]), c.endCurrent_A);
    EXPECT_GT(std::fabs(rec.rows[rec.rows.size() - 2][kCurrent]), c.endCurrent_A);
  } else {
    EXPECT_EQ(hold.end_reason, "duration");
  }
  std::printf("[ measured ] %s: within 1 mV from hold row %lld on; max |V - target| %.3g V "
              "after that, %.3g V from the second row; overshoot %.3g V; %lld hold rows\n",
              c.protocol, static_cast<long long>(settled), worst, fromSecond, overshoot,
              static_cast<long long>(hold.model_steps));
}

INSTANTIATE_TEST_SUITE_P(
    Holds, VoltageHold,
    ::testing::Values(
        HoldCase{"Charge at C/2 until 3.55 V/cell; Hold at 3.55 V/cell until C/20", 0.97, 28.4,
                 -1, 0.22},
        HoldCase{"Discharge at 1C until 3.0 V/cell; Hold at 3.0 V/cell until C/20", 0.12, 24.0,
                 1, 0.22},
        // From rest straight to a voltage 0.6 V above the pack's: a large
        // first current, far from the last one.
        HoldCase{"Rest for 1 s; Hold at 3.42 V/cell for 20 s", 0.97, 27.36, -1, 0.0},
        HoldCase{"Hold at 28.2 V for 5 s", 0.98, 28.2, -1, 0.0},
        // After about 45 s the charge current has died away and no current
        // meets 28 V: the voltage jumps between the charge and discharge
        // tables at zero current, and the hold keeps the side nearer.
        HoldCase{"Hold at 28 V for 60 s", 0.98, 28.0, -1, 0.0}));

// Constant power: the current chosen for each step times the voltage the
// model computes with it (which the next row reports) is the power.
TEST(ProtocolRun, PowerStepsMeetTheirPower) {
  for (const auto& [text, watts] : std::vector<std::pair<const char*, double>>{
           {"Discharge at 0.25 kW for 5 s", 250.0}, {"Charge at 80 W for 5 s", -80.0}}) {
    Pack pack = PackAt(0.5);
    Recorder rec;
    const RunResult result =
        RunText(pack, std::string("Rest for 1 s; ") + text + "; Rest for 1 s", rec);
    EXPECT_NEAR(result.steps[1].energy_Wh, watts * 5 / 3600, 1e-9) << text;
    const std::size_t first = 1000;
    for (std::size_t k = first; k < first + 5000; ++k) {
      const double power = rec.rows[k][kCurrent] * rec.rows[k + 1][kVolts];
      ASSERT_NEAR(power, watts, 1e-9) << text << " row " << k;
    }
  }
}

TEST(ProtocolRun, RefusalsNameTheirCause) {
  Pack pack;
  const Protocol withCycle = ParseProtocol("Rest for 1 s\n  Run drive.csv");
  for (const auto& [loader, message] : std::vector<std::pair<CycleLoader, std::string>>{
           {CycleLoader(), "protocol:2:3: Run steps are not available here"},
           {[](const Step&) -> std::unique_ptr<CycleSegment> {
              throw std::runtime_error("drive.csv:4:2: not a number");
            },
            "protocol:2:3: drive.csv:4:2: not a number"}}) {
    try {
      OpenCycles(withCycle, loader);
      FAIL() << message;
    } catch (const RunError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  try {
    RunProtocol(pack.handle(), withCycle);
    FAIL() << "ran a Run step without its cycle";
  } catch (const RunError& e) {
    EXPECT_STREQ(e.what(), "protocol:2:3: drive.csv was not opened (OpenCycles)");
  }
  ASSERT_EQ(kivra_finish(pack.handle()), KIVRA_OK);
  try {
    RunProtocol(pack.handle(), ParseProtocol("Rest for 1 s"));
    FAIL() << "ran on a finished instance";
  } catch (const RunError& e) {
    // The library's own message follows the call that failed.
    EXPECT_EQ(std::string(e.what()).rfind("kivra_step failed: ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("finished"), std::string::npos) << e.what();
  }
}

// Voltage limits an 8-cell pack of the built-in set cannot reach are
// refused before the first model step; reachable ones run.
TEST(ProtocolRun, UnreachableVoltageLimitsRefused) {
  struct LimitCase {
    const char* protocol;
    const char* message;  // part of the refusal; null: the run goes ahead
  };
  const LimitCase cases[] = {
      {"Discharge at 1C until 2.8V",
       "V <= 2.8V cannot be reached: 2.8V is 0.35 V per cell for 8 in series"},
      {"Discharge at 1C until 2.8V", "; did you mean 2.8 V/cell?"},
      {"Charge at 1 A until V >= 1000 V", "1000 V is 125 V per cell for 8 in series"},
      {"Stop when V < 3 V\nRest for 1 s", "did you mean 3 V/cell?"},
      {"Repeat 2 { Charge at 1 A until 9 V/cell }", "the pack has 8 in series"},
      {"Discharge at 1C for 1 s or until 2.8 V/cell", nullptr},
      {"Charge at 1 A for 1 s or until V >= 29.2 V", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.protocol);
    Pack pack = PackAt(0.5);
    Recorder rec;
    if (c.message == nullptr) {
      EXPECT_EQ(RunText(pack, c.protocol, rec).steps.size(), 1u);
      continue;
    }
    try {
      RunText(pack, c.protocol, rec);
      ADD_FAILURE() << "not refused";
    } catch (const RunError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_TRUE(rec.rows.empty());
  }
}

// A step whose current no longer moves the charge counter ends 60 s of
// model time after the counter reached its limit, with the limit named; a
// hold whose target no current meets ends the same way, as do holds whose
// current cannot fall to their limit.
TEST(ProtocolRun, StalledStepsEnd) {
  struct StallCase {
    double soc;
    const char* protocol;
    const char* reason;
  };
  const StallCase cases[] = {
      {0.005, "Discharge at 1C until SOC < 0", "stalled: empty"},
      {0.995, "Charge at 1C until SOC > 1", "stalled: full"},
      {0.995, "Charge at 40 W until SOC > 1", "stalled: full"},
      {0.99, "Hold at 4.3 V/cell until C/20", "stalled: hold at full"},
      {0.02, "Hold at 2.0 V/cell until C/20", "stalled: hold at empty"},
      // The charge current dies away to the smallest negative double: the
      // jump at zero current passes over 28 V.
      {0.98, "Hold at 28 V until |I| < 0 A", "stalled: hold without current"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.protocol);
    Pack pack = PackAt(c.soc);
    Recorder rec;
    const RunResult result = RunText(pack, c.protocol, rec);
    ASSERT_EQ(result.steps.size(), 1u);
    EXPECT_EQ(result.end, RunEnd::kCompleted);
    EXPECT_EQ(result.steps[0].end_reason, c.reason);
    constexpr std::size_t kStall = 60'000;
    ASSERT_GT(rec.rows.size(), kStall + 1);
    const std::size_t first = rec.rows.size() - kStall;
    const double held = rec.rows[first - 1][kSoc];
    EXPECT_NE(rec.rows[first - 2][kSoc], held);
    for (std::size_t k = first; k < rec.rows.size(); ++k) {
      ASSERT_EQ(rec.rows[k][kSoc], held) << "row " << k;
    }
  }
}

// A global time limit ends a protocol whose last step would run for hours,
// after a first step that stalled on the empty counter.
TEST(ProtocolRun, GlobalTimeLimitEndsTheRun) {
  Pack pack = PackAt(0.005);
  Recorder rec;
  const RunResult result = RunText(
      pack, "Stop when time >= 90 s\nDischarge at 1C until SOC < 0\nRest for 10 h", rec);
  EXPECT_EQ(result.end, RunEnd::kStopped);
  ASSERT_EQ(result.steps.size(), 2u);
  EXPECT_EQ(result.steps[0].end_reason, "stalled: empty");
  EXPECT_EQ(result.steps[1].end_reason, "global stop: time >= 90 s");
  EXPECT_EQ(result.model_steps, 90'000);
}

}  // namespace
}  // namespace kivra::internal::protocol
