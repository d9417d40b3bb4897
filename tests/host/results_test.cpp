// What a run leaves and says: outputs.mat against outputs.csv, the selection
// of rows and columns, truthful reports of failed writes, files that are
// never torn, non-finite outputs, warnings, the plot.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "host_process.h"
#include "support/temp_dir.h"

namespace kivra::internal::test {
namespace {

namespace fs = std::filesystem;

// Runs the host as a child process and checks what it leaves on disk, what it prints and its exit
// status. Most tests build a scratch directory, start the host there with an output directory of
// its own, then read back the result files and search the captured text for fragments. Failures
// are provoked from outside, through a file size limit, a directory sitting where a result
// belongs, a signal or a changed Python path. The two helpers for temporary files serve both to
// time an interruption and to show that no partial results remain.
const char* kOutputNames[] = {
    "batt_current_A",      "batt_volts_V",    "batt_ocv_V",      "ees_SOC",
    "batt_max_dis_pwr_kW", "batt_max_chg_pwr_kW", "batt_temp_C", "BATT_capacity_Ah",
    "batt_rs_dis_ohm",     "batt_rs_chg_ohm", "n_series",        "passthru_in",
    "batt_heat_W"};

// Temporary result files in dir: "outputs.csv.<hex>.tmp" and the like.
std::vector<std::string> TemporaryFiles(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a directory that does not exist yet yields an empty list instead of an
  // exception, which WaitForTemporaryFile needs while the host is still starting.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    // Any name ending in .tmp counts, whatever stands before it, so a leftover with an unexpected
    // name also fails the tests that want none.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
  }
  return names;
}

// Waits until a temporary file has grown past bytes; its name, or "".
std::string WaitForTemporaryFile(const fs::path& dir, std::uintmax_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& name : TemporaryFiles(dir)) {
      std::error_code ec;
      // A file can vanish between listing and sizing. file_size then returns the largest possible
      // value, which would pass the comparison, so the error code has to be checked as well.
      if (fs::file_size(dir / name, ec) > bytes && !ec) return name;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

TEST(HostResults, OutputsMatHoldsTheCsvValuesBitForBitUnderTheOutputNames) {
  ScopedTempDir dir;
  WriteFile(dir.path() / "cycle.csv",
            "time_s,current1_A,passthru_in\n0,30,1\n0.01,-20,nan\n0.02,0,-inf\n");
  // 0.05 s is 50 steps; every third from step 1 gives 17 rows up to step 49, and the final time
  // makes 18. The NaN and infinity in passthru_in would otherwise cost the run its zero exit
  // status.
  const HostResult r = RunHost({"--cycle", "cycle.csv", "--every", "3", "--duration", "0.05",
                                "--quiet", "--out", "out", "--allow-nonfinite"},
                               dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const OutputTable csv = ReadOutputTable(dir.path() / "out" / "outputs.csv");
  const auto mat = ReadMatColumnsWithScipy(dir.path() / "out" / "outputs.mat");
  ASSERT_EQ(mat.size(), 14u);
  ASSERT_EQ(csv.rows.size(), 18u);  // steps 1, 4, ..., 49 and the final time
  EXPECT_EQ(csv.rows.back()[0], 0.05);
  EXPECT_EQ(mat[0].first, "time_s");
  for (std::size_t c = 0; c < 14; ++c) {
    // Column 0 is the time, which kOutputNames does not list, so the names are shifted by one.
    if (c > 0) {
      EXPECT_EQ(mat[c].first, kOutputNames[c - 1]);
    }
    ASSERT_EQ(mat[c].second.size(), csv.rows.size()) << mat[c].first;
    for (std::size_t row = 0; row < csv.rows.size(); ++row) {
      EXPECT_TRUE(SameBits(mat[c].second[row], csv.rows[row][c]))
          << mat[c].first << " row " << row;
    }
  }
  // Shortest round-trip text: the held start voltage is written as 25.6.
  EXPECT_NE(ReadFile(dir.path() / "out" / "outputs.csv").find("\n0,30,25.6,"), std::string::npos);
  EXPECT_NE(r.out.find("outputs.mat (18 rows of 14 variables)"), std::string::npos) << r.out;
}

TEST(HostResults, OutputsFormatAndIntervalChooseColumnsFilesAndRows) {
  struct Case {
    std::vector<std::string> args;
    bool csv, mat;
  };
  const Case cases[] = {{{"--format", "csv"}, true, false},
                        {{"--format", "mat"}, false, true},
                        {{"--format", "both"}, true, true}};
  for (const Case& c : cases) {
    ScopedTempDir dir;
    // ees_SOC is asked for before batt_volts_V, the reverse of their order in kOutputNames, to
    // show that columns follow the request.
    std::vector<std::string> args = {"--profile", "cc:3", "--duration", "0.035",
                                     "--output-interval", "0.01", "--outputs",
                                     "ees_SOC,batt_volts_V", "--quiet", "--out", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const HostResult r = RunHost(args, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fs::exists(dir.path() / "out" / "outputs.csv"), c.csv);
    EXPECT_EQ(fs::exists(dir.path() / "out" / "outputs.mat"), c.mat);
    if (c.csv) {
      const OutputTable t = ReadOutputTable(dir.path() / "out" / "outputs.csv");
      EXPECT_EQ(t.header, "time_s,ees_SOC,batt_volts_V");
      std::vector<double> times;
      for (const auto& row : t.rows) times.push_back(row[0]);
      // 0.035 is no multiple of the 0.01 interval, yet the final time still gets its row.
      EXPECT_EQ(times, (std::vector<double>{0, 0.01, 0.02, 0.03, 0.035}));
    }
    if (c.mat) {
      const auto mat = ReadMatColumnsWithScipy(dir.path() / "out" / "outputs.mat");
      ASSERT_EQ(mat.size(), 3u);
      EXPECT_EQ(mat[1].first, "ees_SOC");
      EXPECT_EQ(mat[2].first, "batt_volts_V");
      EXPECT_EQ(mat[0].second.back(), 0.035);
    }
  }
}

TEST(HostResults, AWriteThatFailsLeavesThePreviousFilesAndSaysWhy) {
  ScopedTempDir dir;
  fs::create_directory(dir.path() / "out");
  // Recognizable contents in place of real results, so that any overwriting or truncation shows up
  // in the comparison at the end.
  WriteFile(dir.path() / "out" / "outputs.csv", "an earlier run\n");
  WriteFile(dir.path() / "out" / "outputs.mat", "an earlier MAT-file");
  // Files may not grow past 64 KB: the library's 8 KB result fits, the
  // host's two files of the default run do not.
  ChildSetup setup;
  setup.fileSizeLimit = 64 * 1024;
  const HostResult r = RunHost({"--quiet", "--out", "out"}, dir.path(), setup);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("outputs.csv' failed: write failed: File too large"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("outputs.mat' failed: write failed: File too large"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("not written"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("outputs.csv: write failed: File too large; an earlier file there is left "
                       "as it was"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("KIVRA_Battery.mat (by the library)"), std::string::npos) << r.out;
  // The line that would announce a successful CSV must be absent, not merely accompanied by the
  // error.
  EXPECT_EQ(r.out.find("outputs.csv (13721 rows)"), std::string::npos) << r.out;
  // The old files survive and no temporary remains: a failed write must neither touch the target
  // nor leave its partial file behind.
  EXPECT_EQ(ReadFile(dir.path() / "out" / "outputs.csv"), "an earlier run\n");
  EXPECT_EQ(ReadFile(dir.path() / "out" / "outputs.mat"), "an earlier MAT-file");
  EXPECT_TRUE(TemporaryFiles(dir.path() / "out").empty());
}

TEST(HostResults, AFileThatCannotBeReplacedIsReportedAsNotWritten) {
  // A directory in the way of any result is found before the run starts
  // (a run of 10^6 s would not end within the test's time).
  struct InTheWay {
    // Name of a result file; the test creates a directory of that name inside the output
    // directory.
    const char* directory;
    std::vector<std::string> args;
  };
  const std::vector<InTheWay> cases = {
      {"outputs.csv", {"--profile", "cc:1", "--duration", "1e6"}},
      {"outputs.mat", {"--profile", "cc:1", "--duration", "1e6", "--format", "mat"}},
      {"KIVRA_Battery.mat", {"--profile", "cc:1", "--duration", "1e6"}},
      {"outputs.png", {"--profile", "cc:1", "--duration", "1e6", "--plot"}},
      {"steps.csv", {"--protocol", "p.txt"}},
  };
  for (const InTheWay& c : cases) {
    ScopedTempDir dir;
    fs::create_directories(dir.path() / "out" / c.directory);
    // Written for every case, though only the --protocol one reads it. Its rest of 1000000 s is as
    // long as the other cases' duration.
    WriteFile(dir.path() / "p.txt", "Rest for 1000000 s\n");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--quiet", "--out", "out"});
    const HostResult r = RunHost(args, dir.path());
    EXPECT_EQ(r.exitCode, 1) << c.directory << r.err;
    EXPECT_NE(r.err.find(std::string(c.directory) + "': cannot replace it: Is a directory"),
              std::string::npos)
        << r.err;
    // The module's initialization message must not appear, which shows that the refusal came
    // before the simulation began.
    EXPECT_EQ(r.out.find("INFO Completed initialization"), std::string::npos) << r.out;
    EXPECT_TRUE(TemporaryFiles(dir.path() / "out").empty()) << c.directory;
  }
  // One that appears during the run: the rename at the end fails.
  {
    ScopedTempDir dir;
    HostProcess host({"--profile", "cc:5", "--duration", "1e6", "--format", "csv", "--out", "out"},
                     dir.path());
    // Growth past 1000 bytes shows that the host is past its check at the start and writing rows.
    // Creating the directory any earlier would only repeat the cases above.
    ASSERT_NE(WaitForTemporaryFile(dir.path() / "out", 1000), "");
    fs::create_directory(dir.path() / "out" / "outputs.csv");
    host.Signal(SIGINT);
    const HostResult r = host.Wait();
    // 128 plus 2, the number of SIGINT: the interruption decides the status even though the rename
    // failed too.
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_NE(r.out.find("outputs.csv: cannot rename the temporary file over it: Is a directory"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("writing '"), std::string::npos) << r.err;
    EXPECT_TRUE(TemporaryFiles(dir.path() / "out").empty());
  }
}

TEST(HostResults, TemporariesOfAKilledRunAreRemovedByTheNextOne) {
  ScopedTempDir dir;
  const fs::path out = dir.path() / "out";
  fs::create_directory(out);
  // These have the full form of a temporary: a result's name, twelve lowercase hex digits, then
  // .tmp.
  const char* stale[] = {"outputs.csv.0123456789ab.tmp", "outputs.mat.fedcba987654.tmp",
                         "KIVRA_Battery.mat.000000000000.tmp"};
  // Each misses that form in one way: uppercase digits, too few digits, a name that is no result,
  // and text after .tmp. Loosening the host's pattern would delete somebody else's files.
  const char* kept[] = {"outputs.csv.0123456789AB.tmp", "outputs.csv.0123.tmp",
                        "other.csv.0123456789ab.tmp", "outputs.csv.0123456789ab.tmp.keep"};
  for (const char* name : stale) WriteFile(out / name, "left by a killed run");
  for (const char* name : kept) WriteFile(out / name, "not ours");
  WriteFile(dir.path() / "target", "reached through a link");
  // The link's name does have the full form, but it is not a regular file, so both the link and
  // its target must stay.
  fs::create_symlink(dir.path() / "target", out / "outputs.mat.aaaaaaaaaaaa.tmp");
  const HostResult r = RunHost({"--profile", "cc:1", "--duration", "1", "--quiet", "--out", "out"},
                               dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* name : stale) EXPECT_FALSE(fs::exists(out / name)) << name;
  for (const char* name : kept) EXPECT_EQ(ReadFile(out / name), "not ours") << name;
  EXPECT_TRUE(fs::is_symlink(out / "outputs.mat.aaaaaaaaaaaa.tmp"));
  EXPECT_EQ(ReadFile(dir.path() / "target"), "reached through a link");
}

TEST(HostResults, ALibraryResultThatFailedIsNotReportedAsWritten) {
  ScopedTempDir dir;
  fs::create_directory(dir.path() / "out");
  WriteFile(dir.path() / "out" / "KIVRA_Battery.mat", "from an earlier run");
  ChildSetup setup;
  // Low enough to stop the library's file, while the host's own files stay small: 2 s is 2000
  // steps, and every 1000th gives steps 1 and 1001 plus the final time, 3 rows.
  setup.fileSizeLimit = 4096;  // the library's 8 KB result cannot be written
  const HostResult r = RunHost({"--profile", "cc:1", "--duration", "2", "--every", "1000",
                                "--quiet", "--out", "out"},
                               dir.path(), setup);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("KIVRA_Battery.mat: gt_sim_terminate returned 1; the file there is from "
                       "an earlier run"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("outputs.csv (3 rows)"), std::string::npos) << r.out;
  // The earlier file is still there, so its mere existence proves nothing about this run; the
  // summary has to say where it came from.
  EXPECT_EQ(ReadFile(dir.path() / "out" / "KIVRA_Battery.mat"), "from an earlier run");
}

// The texts in err and out are fragments that must all occur in that stream. Other output does not
// fail a case, so an empty list checks nothing.
struct SummaryCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  std::vector<const char*> err;
  std::vector<const char*> out;
};

class HostReports : public testing::TestWithParam<SummaryCase> {};

TEST_P(HostReports, WhatTheRunDid) {
  const SummaryCase& c = GetParam();
  ScopedTempDir dir;
  // All three cycles are written for each case, and the arguments pick one by name or use none.
  WriteFile(dir.path() / "short.csv", "time_s,current1_A\n0,5\n1,0\n");
  WriteFile(dir.path() / "p10.csv", "time_s,power_kW\n0,10\n");
  WriteFile(dir.path() / "p60.csv", "time_s,power_kW\n0,60\n");
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--quiet", "--out", "out"});
  const HostResult r = RunHost(args, dir.path());
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  for (const char* text : c.err) EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
  for (const char* text : c.out) EXPECT_NE(r.out.find(text), std::string::npos) << r.out;
}

// Numbers behind some texts: the counter's 15840 A*s are 4.4 Ah * 3600, so at a capacity of 10 Ah
// the SOC cannot pass 4.4 / 10 = 0.44, whatever soc_init asks for. A run of 1e6 s at 0.001 s makes
// 1e9 rows, and 14 variables of 8 bytes each come to 112 GB, refused with status 2. Equal minimum
// and maximum voltages show that the held start value is not counted. Status 3 stands for
// non-finite outputs and becomes 0 with --allow-nonfinite.
INSTANTIATE_TEST_SUITE_P(
    Runs, HostReports,
    testing::Values(
        SummaryCase{"NonFiniteOutputs",
                    {"--set", "capacity_Ah=0", "--duration", "0.01"},
                    3,
                    {"capacity_Ah is 0, not a positive capacity",
                     "outputs were NaN or infinite", "exit status 3"},
                    {"non-finite outputs      batt_volts_V: NaN from 0.001 s",
                     "ees_SOC: NaN from 0.000 s", "batt_heat_W: NaN from 0.000 s",
                     "terminal voltage        no finite value"}},
        SummaryCase{"NonFiniteAllowed",
                    {"--set", "capacity_Ah=0", "--duration", "0.01", "--allow-nonfinite"},
                    0,
                    {},
                    {"ees_SOC: NaN from 0.000 s"}},
        SummaryCase{"CapacityThatTheCounterDoesNotFollow",
                    {"--set", "capacity_Ah=10", "--set", "soc_init=0.9", "--duration", "0.01"},
                    0,
                    {"warning: capacity_Ah is 10, but the built-in cell's charge counter holds "
                     "at most 15840 A*s (4.4 Ah) whatever the capacity: the SOC starts at 0.44 "
                     "(soc_init 0.9) and reads 0.44 when the counter is full"},
                    {"SOC start -> end        0.44 -> 0.44"}},
        SummaryCase{"HeldStartVoltageLeftOut",
                    {"--set", "n_series=96", "--duration", "0.01"},
                    0,
                    {},
                    {"terminal voltage        min 316.32 V, max 316.32 V"}},
        SummaryCase{"DurationFarBeyondTheCycle",
                    {"--cycle", "short.csv", "--duration", "30"},
                    0,
                    {"warning: --duration 30 s is 30 times the length of short.csv (1 s); after "
                     "its last row the last values hold"},
                    {}},
        SummaryCase{"PowerBeyondTheDischargeLimitIsClipped",
                    {"--cycle", "p10.csv", "--duration", "5"},
                    0,
                    {},
                    {"demand clipped          0.001-5.000 s; 4.999 s in all",
                     "kWh not delivered", "demand out of reach     never"}},
        SummaryCase{"MatTooLargeForMemory",
                    {"--profile", "cc:1", "--duration", "1e6", "--every", "1"},
                    2,
                    {"outputs.mat would hold 1e+09 rows of 14 variables (112 GB, more than the 2 GB"},
                    {}},
        SummaryCase{"PowerNoCurrentDelivers",
                    {"--cycle", "p60.csv", "--duration", "2", "--power-limits", "ignore"},
                    0,
                    {},
                    {"demand clipped          never", "demand out of reach     0.0"}}),
    [](const testing::TestParamInfo<SummaryCase>& info) { return info.param.name; });

TEST(HostPlot, DrawsThePictureOrSaysWhyNot) {
  ScopedTempDir dir;
  // An ambient temperature that varies reaches the script in a file of its own.
  WriteFile(dir.path() / "cycle.csv", "time_s,current1_A,ambient_temp_C\n0,4,10\n2,-4,30\n");
  const HostResult drawn = RunHost(
      {"--cycle", "cycle.csv", "--duration", "3", "--plot", "--quiet", "--out", "out"},
      dir.path());
  ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
  // The eight bytes that open every PNG file, so an empty file or an error text under that name
  // does not pass.
  EXPECT_EQ(ReadFile(dir.path() / "out" / "outputs.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_NE(drawn.out.find("outputs.png (the plot)"), std::string::npos) << drawn.out;
  EXPECT_EQ(drawn.err.find("not drawn"), std::string::npos) << drawn.err;
  // The extra file for the ambient temperature is only an aid to the plot script and must be gone
  // afterwards.
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "outputs.png.ambient.csv"));
  EXPECT_TRUE(TemporaryFiles(dir.path() / "out").empty());

  // A Python without matplotlib: a stand-in package that fails to import.
  fs::create_directories(dir.path() / "nompl" / "matplotlib");
  WriteFile(dir.path() / "nompl" / "matplotlib" / "__init__.py",
            "raise ImportError('No module named matplotlib', name='matplotlib')\n");
  ChildSetup setup;
  setup.environment = {{"PYTHONPATH", (dir.path() / "nompl").string()}};
  // A separate output directory, because the picture drawn above would make the check for a
  // missing outputs.png fail.
  const HostResult missing = RunHost(
      {"--profile", "cc:4", "--duration", "3", "--plot", "--quiet", "--out", "out2"}, dir.path(),
      setup);
  // A plot that cannot be drawn is reported but does not fail the run.
  EXPECT_EQ(missing.exitCode, 0) << missing.err;
  EXPECT_NE(missing.err.find("matplotlib is not installed"), std::string::npos) << missing.err;
  EXPECT_NE(missing.out.find("outputs.png: plot_outputs.py exited with status 3"),
            std::string::npos)
      << missing.out;
  EXPECT_FALSE(fs::exists(dir.path() / "out2" / "outputs.png"));
}

}  // namespace
}  // namespace kivra::internal::test
