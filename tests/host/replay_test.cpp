// A host run's outputs.csv against the same inputs fed straight through the
// module's entry points.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "host_process.h"
#include "support/temp_dir.h"

namespace kivra::internal::test {
namespace {

// Runs the host program on short cycles and checks the rows of its outputs.csv, against the same
// module loaded into the test process, against values worked out by hand, and against a denser run
// of the host itself. For the direct comparison one CycleData feeds both sides: CycleCsv turns it
// into the host's input file, while DirectRun looks its columns up with ValueAt and passes them to
// Module. Steps are 0.001 s apart and a closing call follows at the final time, so with every step
// written, row r belongs to time r * 0.001.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The position of a name is its slot in the array handed to gt_sim_advance, and kDefaults runs
// parallel to it: n_series is slot 9, so its default is 8. Reorder both together.
const std::array<const char*, 14> kInputNames = {
    "current1_A",  "current2_A", "passthru_in", "ambient_temp_C",  "capacity_Ah",
    "soc_init",    "spare_in6",  "spare_in7",   "n_parallel",      "n_series",
    "temp_init_C", "volts_gain", "thermal_mass_JK", "heat_cond_WK"};
const std::array<double, 14> kDefaults = {0, 0, 0, 25, 4.4, 0.5, 0, 0, 1, 8, 25, 1, 1000, 1};

// Callers index with the result unchecked, so column and setting names must be spelled as in
// kInputNames; an unknown one gives -1.
int SlotOf(const std::string& name) {
  for (int i = 0; i < 14; ++i) {
    if (name == kInputNames[i]) return i;
  }
  return -1;
}

// Each column needs one value per entry of times, and times must ascend: CycleCsv and ValueAt
// index the columns by row without checking.
struct CycleData {
  std::vector<double> times;
  std::map<std::string, std::vector<double>> columns;  // input names
};

// 17 significant digits are enough for any double to read back as the same bits, which the bit
// comparison depends on. A negative zero keeps its sign as "-0".
std::string Number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string CycleCsv(const CycleData& c) {
  std::string text = "time_s";
  // Header and rows walk the same map, so names and values stay aligned, in alphabetical order
  // rather than slot order.
  for (const auto& [name, values] : c.columns) text += "," + name;
  text += "\r\n";  // files written on Windows read the same
  for (std::size_t r = 0; r < c.times.size(); ++r) {
    text += Number(c.times[r]);
    // The blank after the comma makes the host's reader cope with padded fields too.
    for (const auto& [name, values] : c.columns) text += ", " + Number(values[r]);
    text += "\n";
  }
  return text;
}

// The value a column holds at time t, found afresh for every step.
double ValueAt(const std::vector<double>& times, const std::vector<double>& values, double t,
               bool linear) {
  // Ends as the last row at or before t. Before the first row it stays 0, so the first value
  // applies there too.
  std::size_t row = 0;
  for (std::size_t r = 0; r < times.size(); ++r) {
    if (times[r] <= t) row = r;
  }
  // The last row holds for good, as there is no later one to ramp to. Past this line times[row] <
  // t < times[row + 1], so the divisor below is positive.
  if (!linear || t <= times[row] || row + 1 == times.size()) return values[row];
  // In MixedCycle at t = 0.002, current1_A goes from 20 at 0 to -30 at 0.004: f is 0.5 and the
  // result -50 * 0.5 + 20 = -5. Rearranging the formula may change the last bit and break the
  // comparison.
  const double f = (t - times[row]) / (times[row + 1] - times[row]);
  return (values[row + 1] - values[row]) * f + values[row];
}

class Module {
 public:
  Module() {
    handle_ = dlopen(PathFromEnvironment("KIVRA_MODULE").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) return;
    init_ = reinterpret_cast<int32_t (*)()>(dlsym(handle_, "gt_sim_initialize"));
    advance_ = reinterpret_cast<int32_t (*)(const double*, int32_t, double*, int32_t, double*)>(
        dlsym(handle_, "gt_sim_advance"));
    terminate_ = reinterpret_cast<int32_t (*)()>(dlsym(handle_, "gt_sim_terminate"));
  }
  ~Module() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  // Must hold before any of the calls below, which go through the pointers without a check.
  bool loaded() const { return init_ != nullptr && advance_ != nullptr && terminate_ != nullptr; }
  int32_t Initialize() { return init_(); }
  std::array<double, 13> Advance(const std::array<double, 14>& in) {
    std::array<double, 13> out{};
    double h = 0;
    advance_(in.data(), 14, out.data(), 13, &h);
    return out;
  }
  int32_t Terminate() { return terminate_(); }

 private:
  void* handle_ = nullptr;
  int32_t (*init_)() = nullptr;
  int32_t (*advance_)(const double*, int32_t, double*, int32_t, double*) = nullptr;
  int32_t (*terminate_)() = nullptr;
};

// Rows of [time, 13 outputs] from the module driven directly with the
// cycle's inputs at t = (k - 1) * 0.001: the steps and the closing call at
// the final time.
std::vector<std::vector<double>> DirectRun(const CycleData& c,
                                           const std::map<std::string, double>& settings,
                                           bool linear, long long steps) {
  ScopedTempDir dir;
  Module module;
  // Non-fatal, because GoogleTest's ASSERT macros only work in functions returning void; hence the
  // explicit return after it.
  EXPECT_TRUE(module.loaded());
  if (!module.loaded()) return {};
  std::array<double, 14> constants = kDefaults;
  for (const auto& [name, v] : settings) constants[SlotOf(name)] = v;
  EXPECT_EQ(module.Initialize(), 0);
  std::vector<std::vector<double>> rows;
  for (long long k = 1; k <= steps + 1; ++k) {
    // Multiplied out afresh instead of summed, so rounding errors do not pile up and the time can
    // match the CSV's bit for bit.
    const double t = static_cast<double>(k - 1) * 0.001;
    // Starts from the constants at each step; the cycle's columns then override any setting of the
    // same name.
    std::array<double, 14> in = constants;
    for (const auto& [name, values] : c.columns) {
      in[SlotOf(name)] = ValueAt(c.times, values, t, linear);
    }
    const std::array<double, 13> out = module.Advance(in);
    std::vector<double> row = {t};
    row.insert(row.end(), out.begin(), out.end());
    rows.push_back(row);
  }
  EXPECT_EQ(module.Terminate(), 0);
  return rows;
}

// The flag linear selects the interpolation on both sides, and duration should be a whole number
// of 0.001 s steps, since the test rounds it to a step count.
struct ReplayCase {
  const char* name;
  CycleData cycle;
  std::map<std::string, double> settings;
  bool linear;
  double duration;
};

// Changes every kind of input between steps and on a step, carries a NaN
// and a negative zero, and runs past its last row.
CycleData MixedCycle() {
  // The row at 0.0105 lies between steps, so under hold it first counts at 0.011. The run of 0.03
  // s leaves the steps after 0.025 on the last row.
  return {{0, 0.004, 0.0105, 0.017, 0.025},
          {{"current1_A", {20, -30, 0, 150, -5}},
           {"current2_A", {0, 1.5, -2, 0, 0.25}},
           {"passthru_in", {1, kNaN, 3.5, -0.0, 7}},
           {"ambient_temp_C", {25, 25, -10, 40, 60}},
           {"n_series", {8, 8, 10, 8, 12}},
           {"heat_cond_WK", {1, 5, 0, 2, 1}},
           {"volts_gain", {1, 1.1, 0.9, 1, 1}}}};
}

std::string CaseName(const testing::TestParamInfo<ReplayCase>& info) { return info.param.name; }

class HostReplay : public testing::TestWithParam<ReplayCase> {};

TEST_P(HostReplay, CsvEqualsDirectCallsBitForBit) {
  const ReplayCase& c = GetParam();
  ScopedTempDir dir;
  WriteFile(dir.path() / "cycle.csv", CycleCsv(c.cycle));
  // Every step is written so that rows pair up one to one, and --allow-nonfinite is needed because
  // the cycle carries a NaN.
  std::vector<std::string> args = {"--cycle", "cycle.csv", "--every", "1", "--quiet",
                                   "--allow-nonfinite",
                                   "--duration", Number(c.duration), "--out", "out",
                                   "--lib", PathFromEnvironment("KIVRA_MODULE")};
  if (c.linear) args.insert(args.end(), {"--interp", "linear"});
  for (const auto& [name, v] : c.settings) args.insert(args.end(), {"--set", name + "=" + Number(v)});
  const HostResult result = RunHost(args, dir.path());
  ASSERT_EQ(result.exitCode, 0) << result.err;

  const OutputTable table = ReadOutputTable(dir.path() / "out" / "outputs.csv");
  const long long steps = std::llround(c.duration / 0.001);
  const auto expected = DirectRun(c.cycle, c.settings, c.linear, steps);
  ASSERT_EQ(expected.back()[0], c.duration) << "the last row is the final time";
  ASSERT_EQ(table.rows.size(), expected.size());
  for (std::size_t r = 0; r < expected.size(); ++r) {
    ASSERT_EQ(table.rows[r].size(), 14u) << "row " << r;
    for (std::size_t i = 0; i < 14; ++i) {
      // Compared as bits because == would reject equal NaNs and accept 0.0 for -0.0.
      EXPECT_TRUE(SameBits(table.rows[r][i], expected[r][i]))
          << "step " << r + 1 << " column " << i << ": csv " << Number(table.rows[r][i])
          << ", direct " << Number(expected[r][i]);
    }
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "KIVRA_Battery.mat"));
}

INSTANTIATE_TEST_SUITE_P(
    Cycles, HostReplay,
    testing::Values(
        ReplayCase{"MixedHold", MixedCycle(), {{"capacity_Ah", 5}, {"soc_init", 0.3}}, false, 0.03},
        ReplayCase{"MixedLinear", MixedCycle(), {{"thermal_mass_JK", 50}}, true, 0.03}),
    CaseName);

// outputs.csv rows of a host run of a cycle given as text.
std::vector<std::vector<double>> RunRows(const std::string& csv,
                                         const std::vector<std::string>& extra, double duration) {
  ScopedTempDir dir;
  WriteFile(dir.path() / "cycle.csv", csv);
  std::vector<std::string> args = {"--cycle", "cycle.csv", "--quiet", "--out", "out",
                                   "--duration", Number(duration)};
  args.insert(args.end(), extra.begin(), extra.end());
  const HostResult result = RunHost(args, dir.path());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return ReadOutputTable(dir.path() / "out" / "outputs.csv").rows;
}

TEST(HostInputs, HoldKeepsARowUntilTheNextWhileLinearRampsBetweenThem) {
  const std::string csv = "time_s,current1_A\n0,10\n0.010,30\n0.020,30\n";
  const auto hold = RunRows(csv, {"--every", "1"}, 0.015);
  const auto linear = RunRows(csv, {"--every", "1", "--interp", "linear"}, 0.015);
  ASSERT_EQ(hold.size(), 16u);  // 15 steps and the final time
  ASSERT_EQ(linear.size(), 16u);
  // Steps count from 1, so step 6 is row 5 at 0.005 s: hold still gives 10, while linear is
  // halfway from 10 to 30, at 20.
  struct Expect {
    int step;
    double hold, linear;
  };
  for (const Expect& e : {Expect{1, 10, 10}, Expect{6, 10, 20}, Expect{10, 10, 28},
                          Expect{11, 30, 30}, Expect{15, 30, 30}, Expect{16, 30, 30}}) {
    SCOPED_TRACE("step " + std::to_string(e.step));
    EXPECT_EQ(hold[e.step - 1][1], e.hold);
    EXPECT_DOUBLE_EQ(linear[e.step - 1][1], e.linear);
  }
}

TEST(HostOutputs, EveryNthStepIsWrittenStartingWithTheFirstAndEndingAtTheFinalTime) {
  const std::string csv = "time_s,current1_A,current2_A\n0,20,0\n0.013,-40,3\n";
  const auto all = RunRows(csv, {"--every", "1"}, 0.05);
  const auto sparse = RunRows(csv, {"--every", "7"}, 0.05);
  const auto interval = RunRows(csv, {"--output-interval", "0.007"}, 0.05);
  ASSERT_EQ(all.size(), 51u);
  ASSERT_EQ(sparse.size(), 9u);  // steps 1, 8, ..., 50 and the final time
  EXPECT_EQ(interval, sparse);
  for (std::size_t r = 0; r < sparse.size(); ++r) {
    // Sparse row r is step 7 * r + 1, which is row 7 * r of the full run. The last row is off that
    // grid: it is the final time, row 50.
    const std::size_t k = r + 1 < sparse.size() ? 7 * r : all.size() - 1;
    for (std::size_t i = 0; i < 14; ++i) {
      EXPECT_TRUE(SameBits(sparse[r][i], all[k][i])) << "row " << r << " column " << i;
    }
  }
  EXPECT_EQ(sparse.back()[0], 0.05);
}

}  // namespace
}  // namespace kivra::internal::test
