// Bad usage and bad input: a message that names the problem, the right exit
// status, and the library never initialized.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host_process.h"
#include "support/temp_dir.h"

namespace kivra::internal::test {
namespace {

// One refused run: the arguments to pass, the cycle file to create, and what must come back.
struct BadCase {
  const char* name;
  std::vector<std::string> args;
  // An empty optional creates no file, while "" creates a file of zero bytes, which is what the
  // EmptyFile case needs.
  std::optional<std::string> cycleCsv;  // written to cycle.csv when given
  // The table expects 2 for bad usage or input and 1 when the library cannot be loaded or lacks an
  // export.
  int exitCode;
  // Matched as a substring of stderr, so a case may give just the part that identifies the
  // problem.
  const char* message;
};

// Googletest appends this to the test's name, so each case name must be unique and made of
// letters, digits or underscores.
std::string CaseName(const testing::TestParamInfo<BadCase>& info) { return info.param.name; }

class HostRefuses : public testing::TestWithParam<BadCase> {};

// Each case gets its own temporary directory, so files from one run cannot affect another. The
// checks are EXPECT rather than ASSERT, so a wrong exit status does not hide a wrong message or
// leftover output.
TEST_P(HostRefuses, WithAMessageAndExitStatus) {
  const BadCase& c = GetParam();
  ScopedTempDir dir;
  if (c.cycleCsv) WriteFile(dir.path() / "cycle.csv", *c.cycleCsv);
  std::vector<std::string> args = c.args;
  for (auto& a : args) {
    // The placeholder is resolved when the case runs, not when the table is built, so the other
    // cases do not depend on this environment variable. It must be the whole argument to be
    // replaced.
    if (a == "$STUB_INCOMPLETE") a = PathFromEnvironment("KIVRA_STUB_INCOMPLETE");
  }
  // Added to every case after its own arguments; the name given to --out is the one inspected at
  // the end of the test.
  args.insert(args.end(), {"--out", "out", "--quiet"});
  const HostResult r = RunHost(args, dir.path());
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << "stderr:\n" << r.err;
  // This line on stdout would show that the host got as far as initializing the library before it
  // refused.
  EXPECT_EQ(r.out.find("INFO Completed initialization"), std::string::npos) << r.out;
  // Nothing written, no temporary file left.
  std::error_code ec;
  // A missing directory passes, and so does one that was created but left empty. If the directory
  // cannot be read, the error_code overload returns false, so the test fails instead of throwing.
  EXPECT_TRUE(!std::filesystem::exists(dir.path() / "out") ||
              std::filesystem::is_empty(dir.path() / "out", ec));
}

// Cases that use this also supply cycleCsv, since the test creates cycle.csv only then.
const std::vector<std::string> kCycle = {"--cycle", "cycle.csv"};

// Takes the first list by value, so kCycle itself stays unchanged. With(kCycle, {"--profile",
// "hppc"}) gives --cycle cycle.csv --profile hppc.
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostRefuses,
    testing::Values(
        BadCase{"UnreadableFile", {"--cycle", "missing.csv"}, {}, 2,
                "cannot read cycle file 'missing.csv'"},
        BadCase{"EndlessLine", {"--cycle", "/dev/zero"}, {}, 2,
                "/dev/zero:1: line longer than 1048576 bytes"},
        BadCase{"EmptyFile", kCycle, "", 2, "cycle.csv: the cycle file is empty"},
        BadCase{"HeaderOnly", kCycle, "time_s,current1_A\n", 2,
                "cycle.csv: the cycle has no data rows"},
        BadCase{"UnknownColumn", kCycle, "time_s,current_A\n0,1\n", 2,
                "cycle.csv:1:8: unknown column 'current_A'"},
        BadCase{"NoTimeColumn", kCycle, "current1_A\n1\n", 2, "the header has no time_s column"},
        BadCase{"DuplicateColumn", kCycle, "time_s,soc_init,soc_init\n0,1,1\n", 2,
                "cycle.csv:1:17: column 'soc_init' appears twice"},
        BadCase{"PowerAndCurrent", kCycle, "time_s,current1_A,power_kW\n0,1,1\n", 2,
                "cycle.csv:1:19: columns power_kW and current1_A both give the current"},
        BadCase{"NonNumericCell", kCycle, "time_s,current1_A\n0,1\n1, 2x\n", 2,
                "cycle.csv:3:3: '2x' in column current1_A is not a number"},
        BadCase{"EmptyCell", kCycle, "time_s,current1_A\n0,\n", 2,
                "cycle.csv:2:3: '' in column current1_A is not a number"},
        BadCase{"ShortRow", kCycle, "time_s,current1_A\n0,1\n1\n", 2,
                "cycle.csv:3:1: row has 1 cells, the header names 2 columns"},
        BadCase{"TimeFallsBackLateInTheFile", kCycle,
                "time_s,current1_A\n0,1\n2,2\n2,2\n3,1\n1.5,3\n", 2,
                "cycle.csv:6:1: time_s must not decrease from row to row: 1.5 follows 3"},
        BadCase{"CycleStartsLate", kCycle, "time_s,current1_A\n3600,1\n3700,2\n", 2,
                "cycle.csv:2:1: the cycle starts at 3600 s, not at 0; start its times at 0, or "
                "give --shift-time"},
        BadCase{"SemicolonCycleWithDecimalComma", kCycle, "time_s;current1_A\n0;2,5\n", 2,
                "'2,5' in column current1_A is not a number (write the decimal point as '.')"},
        BadCase{"NaNTime", kCycle, "time_s,current1_A\n0,1\nnan,2\n", 2,
                "cycle.csv:3:1: time_s must be a finite number, got 'nan'"},
        BadCase{"CycleWithoutLength", kCycle, "time_s,current1_A\n0,5\n", 2,
                "cycle.csv ends at 0 s; give the run's length with --duration"},
        BadCase{"EveryZero", {"--every", "0"}, {}, 2,
                "--every must be a whole number of steps, 1 or more; got '0'"},
        BadCase{"EveryNotANumber", {"--every=ten"}, {}, 2, "--every must be a whole number"},
        BadCase{"DurationNegative", {"--duration", "-1"}, {}, 2,
                "--duration must be a positive number of seconds"},
        BadCase{"UnknownProfile", {"--profile", "nedc"}, {}, 2, "unknown profile 'nedc'"},
        BadCase{"ConstantCurrentWithoutRate", {"--profile", "cc:fast"}, {}, 2,
                "the rate after 'cc:' must be a finite current"},
        BadCase{"SetUnknownName", {"--set", "voltage=3"}, {}, 2,
                "--set: unknown input 'voltage'"},
        BadCase{"SetNotANumber", {"--set", "soc_init=half"}, {}, 2,
                "--set soc_init: 'half' is not a number"},
        BadCase{"SetWithoutValue", {"--set", "soc_init"}, {}, 2, "--set expects NAME=VALUE"},
        BadCase{"SetOfACycleColumn", With(kCycle, {"--set", "soc_init=0.2"}),
                "time_s,soc_init\n0,0.5\n1,0.5\n", 2,
                "--set soc_init: cycle.csv already gives it in column soc_init"},
        BadCase{"CycleAndProfile", With(kCycle, {"--profile", "hppc"}), "time_s\n0\n1\n", 2,
                "give either --cycle or --profile"},
        BadCase{"UnknownOption", {"--speed", "2"}, {}, 2, "unknown option '--speed'"},
        BadCase{"MisspeltOption", {"--durration", "2"}, {}, 2,
                "unknown option '--durration'; did you mean '--duration'?"},
        BadCase{"OptionMissingItsValue", {"--cycle", "--quiet"}, {}, 2,
                "--cycle needs a value, but the next argument is the option '--quiet'"},
        BadCase{"OptionMissingItsValueAtTheEnd", {"--duration"}, {}, 2, "--duration needs a value"},
        BadCase{"EveryAndInterval", {"--every", "10", "--output-interval", "0.01"}, {}, 2,
                "give either --every or --output-interval, not both"},
        BadCase{"IntervalNotAWholeStep", {"--output-interval", "0.0015"}, {}, 2,
                "--output-interval must be a positive multiple of the 0.001 s step"},
        BadCase{"UnknownOutput", {"--outputs", "ees_SOC,batt_volt_V"}, {}, 2,
                "--outputs: unknown output 'batt_volt_V'; did you mean 'batt_volts_V'?"},
        BadCase{"UnknownFormat", {"--format", "xlsx"}, {}, 2,
                "--format must be 'csv', 'mat' or 'both'"},
        BadCase{"UnknownPowerLimits", {"--power-limits", "soft"}, {}, 2,
                "--power-limits must be 'clip' or 'ignore'"},
        BadCase{"UnknownColumnsIgnoredButNoTime", With(kCycle, {"--ignore-unknown-columns"}),
                "time,current1_A\n0,1\n", 2, "the header has no time_s column"},
        BadCase{"MissingLibrary", {"--lib", "no/such/KIVRA_Battery.so"}, {}, 1,
                "cannot load library"},
        BadCase{"LibraryWithoutAnExport", {"--lib", "$STUB_INCOMPLETE"}, {}, 1,
                "does not export gt_sim_tunelookup"}),
    CaseName);

}  // namespace
}  // namespace kivra::internal::test
