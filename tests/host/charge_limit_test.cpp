// The "charge counter full" figure of the summary follows the parameter set
// the run uses: it holds exactly while the SOC output reads the counter's
// limit as a share of the capacity.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

#include "host_process.h"
#include "support/temp_dir.h"

namespace kivra::internal::test {
namespace {

struct ChargeLimitCase {
  const char* name;
  const char* params;  // file in examples/params, or "" for the built-in cell
  double capacity_Ah;
  double limit_As;  // the set's counter limit at that capacity
  bool warned;      // the run is warned that the SOC does not scale
};

void PrintTo(const ChargeLimitCase& c, std::ostream* os) { *os << c.name; }

std::string Seconds(double t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", t);
  return buf;
}

// The summary's span text for a trace in which the condition holds from
// one row to the end, or never.
std::string ExpectedSpans(const OutputTable& trace, double fullSoc) {
  std::size_t first = trace.rows.size();
  for (std::size_t i = 0; i < trace.rows.size(); ++i) {
    const bool full = trace.rows[i][1] >= fullSoc;
    if (full && first == trace.rows.size()) first = i;
    if (!full && first < i) ADD_FAILURE() << "the counter left its limit at row " << i;
  }
  if (first == trace.rows.size()) return "never";
  const double start = trace.rows[first][0];
  const double end = trace.rows.back()[0];
  return Seconds(start) + "-" + Seconds(end) + " s; " + Seconds(end - start) + " s in all";
}

class ChargeCounterFull : public testing::TestWithParam<ChargeLimitCase> {};

TEST_P(ChargeCounterFull, MatchesTheSocTrace) {
  const ChargeLimitCase& c = GetParam();
  ScopedTempDir dir;
  // Charging from 0.9 for 300 s: 3000 A*s.
  WriteFile(dir.path() / "charge.csv", "time_s,current1_A\n0,-10\n");
  std::vector<std::string> args = {"--cycle", "charge.csv", "--duration", "300",
                                   "--set", "capacity_Ah=" + std::to_string(c.capacity_Ah),
                                   "--set", "soc_init=0.9", "--outputs", "ees_SOC",
                                   "--every", "1", "--format", "csv", "--quiet", "--out", "out"};
  if (*c.params != '\0') {
    args.insert(args.end(), {"--params", std::string(KIVRA_EXAMPLES_DIR) + "/params/" + c.params});
  }
  const HostResult r = RunHost(args, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("charge counter") != std::string::npos, c.warned) << r.err;

  const OutputTable trace = ReadOutputTable(dir.path() / "out" / "outputs.csv");
  ASSERT_EQ(trace.rows.size(), 300001u);
  const double fullSoc = c.limit_As / (3600.0 * c.capacity_Ah);
  const std::string line = "charge counter full     " + ExpectedSpans(trace, fullSoc) + "\n";
  EXPECT_NE(r.out.find(line), std::string::npos) << "expected: " << line << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Sets, ChargeCounterFull,
    testing::Values(
        // Full part-way through.
        ChargeLimitCase{"BuiltIn", "", 4.4, 15840.000000000002, false},
        // The built-in limit at 10 Ah: the SOC starts and stays at 0.44.
        ChargeLimitCase{"BuiltInAt10Ah", "", 10.0, 15840.000000000002, true},
        // Full part-way through.
        ChargeLimitCase{"ScaledAt2Ah", "builtin-scaled.json", 2.0, 7200.0, false},
        // Never full: 0.9 -> 0.983.
        ChargeLimitCase{"ScaledAt10Ah", "builtin-scaled.json", 10.0, 36000.0, false},
        // Never full: 0.9 -> 0.942.
        ChargeLimitCase{"Example20AhCell", "example-20Ah-cell.json", 20.0, 72000.0, false}),
    [](const testing::TestParamInfo<ChargeLimitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kivra::internal::test
