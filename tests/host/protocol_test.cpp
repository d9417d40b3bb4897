// kivra-host --protocol: a protocol of one Run step is the plain cycle run,
// bit for bit; a protocol's files and summary; refused protocols.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host_process.h"
#include "support/temp_dir.h"

namespace kivra::internal::test {
namespace {

namespace fs = std::filesystem;

constexpr int kOutputColumns = 14;  // time_s and the 13 outputs

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(HostProtocol, ARunStepAloneIsThePlainCycleRun) {
  for (const char* cycle :
       {"time_s,current1_A,ambient_temp_C\n0,20,25\n2,0,25\n3,-30,35\n5,0,25\n",
        "time_s,power_kW\n0,0.3\n2,-0.15\n3.5,0\n"}) {
    SCOPED_TRACE(cycle);
    ScopedTempDir dir;
    WriteFile(dir.path() / "cycle.csv", cycle);
    const HostResult plain =
        RunHost({"--cycle", "cycle.csv", "--every", "1", "--quiet", "--out", "plain"}, dir.path());
    const HostResult run = RunHost(
        {"--protocol", "Run cycle.csv", "--every", "1", "--quiet", "--out", "run"}, dir.path());
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const OutputTable a = ReadOutputTable(dir.path() / "plain" / "outputs.csv");
    const OutputTable b = ReadOutputTable(dir.path() / "run" / "outputs.csv");
    EXPECT_EQ(b.header, a.header + ",step,cycle");
    ASSERT_EQ(b.rows.size(), a.rows.size());
    ASSERT_GT(a.rows.size(), 3000u);
    for (std::size_t r = 0; r < a.rows.size(); ++r) {
      ASSERT_EQ(b.rows[r].size(), static_cast<std::size_t>(kOutputColumns + 2));
      for (int c = 0; c < kOutputColumns; ++c) {
        ASSERT_TRUE(SameBits(a.rows[r][c], b.rows[r][c])) << "row " << r << " column " << c;
      }
      ASSERT_EQ(b.rows[r][kOutputColumns], 1.0);
      ASSERT_EQ(b.rows[r][kOutputColumns + 1], 0.0);
    }
    for (const char* file : {"outputs.mat", "KIVRA_Battery.mat"}) {
      EXPECT_EQ(ReadFile(dir.path() / "run" / file), ReadFile(dir.path() / "plain" / file))
          << file;
    }
  }
}

// The rows carry their step and cycle; each step's last model step is a row
// of its own; steps.csv and the summary list the steps that ran.
TEST(HostProtocol, StepsFileColumnsAndSummary) {
  ScopedTempDir dir;
  WriteFile(dir.path() / "pulses.txt",
            "Stop when SOC < 0.497\n"
            "Repeat 3 {\n"
            "  Discharge at 2C for 3.5 s   # ends between two recorded rows\n"
            "  Rest for 2 s\n"
            "}\n");
  const HostResult r = RunHost({"--protocol", "pulses.txt", "--every", "1000", "--quiet",
                                "--set", "soc_init=0.5", "--out", "out"},
                               dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A pulse moves 8.8 A x 3.5 s, 0.0019 of the charge: the stop falls in
  // the second pulse.
  const std::string stepsText = ReadFile(dir.path() / "out" / "steps.csv");
  const std::vector<std::string> steps = Lines(stepsText);
  ASSERT_EQ(steps.size(), 4u) << stepsText;
  EXPECT_EQ(steps[0], "step,cycle,line,start_s,end_s,end_reason,charge_Ah,energy_Wh,text");
  EXPECT_EQ(steps[2], "2,1,4,3.5,5.5,duration,0,0,Rest for 2 s");
  EXPECT_EQ(steps[3].rfind("3,2,3,5.5,", 0), 0u) << steps[3];
  EXPECT_NE(steps[3].find(",global stop: SOC < 0.497,"), std::string::npos) << steps[3];
  EXPECT_NE(r.out.find("Discharge at 2C for 3.5 s"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("global stop: SOC < 0.497"), std::string::npos) << r.out;

  // Rows: every 1000th model step, the last of each step, the closing row.
  const OutputTable t = ReadOutputTable(dir.path() / "out" / "outputs.csv");
  struct Expect {
    double time;
    double step;
    double cycle;
  };
  const Expect expect[] = {{0, 1, 1},     {1, 1, 1}, {2, 1, 1},     {3, 1, 1},
                           {3.499, 1, 1}, {4, 2, 1}, {5, 2, 1},     {5.499, 2, 1},
                           {6, 3, 2},     {7, 3, 2}};
  ASSERT_GT(t.rows.size(), std::size(expect));
  for (std::size_t i = 0; i < std::size(expect); ++i) {
    EXPECT_NEAR(t.rows[i][0], expect[i].time, 1e-12) << i;
    EXPECT_EQ(t.rows[i][kOutputColumns], expect[i].step) << i;
    EXPECT_EQ(t.rows[i][kOutputColumns + 1], expect[i].cycle) << i;
  }
  // The stop row is the first below 0.497 (the row before the closing one).
  const auto& stop = t.rows[t.rows.size() - 2];
  EXPECT_LT(stop[4], 0.497);
  EXPECT_EQ(stop[kOutputColumns], 3.0);
}

// --params gives the protocol's instance its cell: the built-in set as a
// file runs as the compiled-in cell, another set does not.
TEST(HostProtocol, ParameterSetGivesTheCell) {
  ScopedTempDir dir;
  const std::string examples = KIVRA_EXAMPLES_DIR;
  const std::string protocol =
      "Rest for 0.5 s; Discharge at 4 A for 1 s; Hold at 3.3 V/cell for 1 s";
  std::vector<std::string> outputs;
  for (const std::string& params : {std::string(), examples + "/params/builtin.json",
                                    examples + "/params/example-20Ah-cell.json"}) {
    std::vector<std::string> args = {"--protocol", protocol, "--every", "1", "--quiet",
                                     "--format", "csv", "--out", "out"};
    if (!params.empty()) args.insert(args.end(), {"--params", params});
    const HostResult r = RunHost(args, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    outputs.push_back(ReadFile(dir.path() / "out" / "outputs.csv"));
  }
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_NE(outputs[2], outputs[0]);
}

// A charge into a full counter ends 60 s of model time after it filled,
// as stalled, in steps.csv.
TEST(HostProtocol, StalledChargeEnds) {
  ScopedTempDir dir;
  const HostResult r = RunHost({"--protocol", "Charge at 1C until SOC > 1", "--quiet", "--set",
                                "soc_init=0.999", "--out", "out"},
                               dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> steps = Lines(ReadFile(dir.path() / "out" / "steps.csv"));
  ASSERT_EQ(steps.size(), 2u);
  // 0.001 of 4.4 Ah at 4.4 A fills in 3.7 s with the charge efficiency; the
  // stall ends 60 s later.
  EXPECT_EQ(steps[1].rfind("1,0,1,0,63.7", 0), 0u) << steps[1];
  EXPECT_NE(steps[1].find(",stalled: full,"), std::string::npos) << steps[1];
}

// Peak memory does not grow with the model steps of a step nor with the
// executed steps of a Repeat: rows and steps stream to their files.
TEST(HostProtocol, MemoryStaysFlatOverLongRuns) {
  struct Pair {
    const char* shortRun;
    const char* longRun;
    std::size_t longSteps;  // lines of steps.csv after its header
  };
  const Pair pairs[] = {
      {"Rest for 10 s", "Rest for 1000 s", 1},
      {"Repeat 1000 { Rest for 1 ms }", "Repeat 100000 { Rest for 1 ms }", 100'000},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.longRun);
    ScopedTempDir dir;
    long peakKb[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      const HostResult r =
          RunHost({"--protocol", i == 0 ? p.shortRun : p.longRun, "--every", "1", "--outputs",
                   "ees_SOC", "--format", "csv", "--quiet", "--out", "out"},
                  dir.path());
      ASSERT_EQ(r.exitCode, 0) << r.err;
      peakKb[i] = r.peakRssKb;
    }
    EXPECT_EQ(Lines(ReadFile(dir.path() / "out" / "steps.csv")).size(), p.longSteps + 1);
    EXPECT_EQ(ReadOutputTable(dir.path() / "out" / "outputs.csv").rows.size(),
              p.longSteps == 1 ? 1'000'001u : 100'001u);
    // A double per row or 250 bytes per step would add 8 MB or 25 MB.
    EXPECT_LT(peakKb[1] - peakKb[0], 4096) << "peak " << peakKb[0] << " KiB, then " << peakKb[1];
  }
}

// On a terminal, a protocol run shows the model time and the step under
// way, then clears the line; with --quiet, or off a terminal, it shows none.
TEST(HostProtocol, ProgressLineOnATerminalOnly) {
  struct Case {
    bool terminal;
    bool quiet;
  };
  for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(std::string(c.terminal ? "terminal" : "file") + (c.quiet ? ", quiet" : ""));
    ScopedTempDir dir;
    // About a second of wall time: the line is redrawn every 250 ms.
    std::vector<std::string> args = {"--protocol", "Rest for 1 s; Rest for 1 h", "--every",
                                     "100000", "--format", "csv", "--out", "out"};
    if (c.quiet) args.push_back("--quiet");
    ChildSetup setup;
    setup.stderrOnTerminal = c.terminal;
    const HostResult r = RunHost(args, dir.path(), setup);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const bool shown = c.terminal && !c.quiet;
    const std::size_t line = r.err.find("\rt = ");
    EXPECT_EQ(line != std::string::npos, shown) << r.err;
    if (!shown) continue;
    EXPECT_NE(r.err.find(" s  step 2: Rest for 1 h  ", line), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" steps/s ", line), std::string::npos) << r.err;
    // Cleared: the last thing drawn is blanks between two carriage returns.
    ASSERT_GE(r.err.size(), 2u);
    EXPECT_EQ(r.err.back(), '\r');
    EXPECT_EQ(r.err.find_last_not_of(' ', r.err.size() - 2), r.err.rfind('\r', r.err.size() - 2));
  }
}

// A protocol of unknown length ends where outputs.mat reaches its memory
// limit (lowered here), with every file complete up to there.
TEST(HostProtocol, OutputsMatLimitEndsTheRun) {
  ScopedTempDir dir;
  ChildSetup setup;
  setup.environment = {{"KIVRA_HOST_MAT_LIMIT", "100000"}};
  const HostResult r = RunHost({"--protocol", "Discharge at 1C until SOC < 0.1", "--every", "1",
                                "--quiet", "--out", "out"},
                               dir.path(), setup);
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> steps = Lines(ReadFile(dir.path() / "out" / "steps.csv"));
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_NE(steps[1].find(",limit: outputs.mat memory,"), std::string::npos) << steps[1];
  const OutputTable csv = ReadOutputTable(dir.path() / "out" / "outputs.csv");
  const auto mat = ReadMatColumnsWithScipy(dir.path() / "out" / "outputs.mat");
  ASSERT_EQ(mat.size(), static_cast<std::size_t>(kOutputColumns));
  ASSERT_EQ(mat[0].second.size(), csv.rows.size());
  // 100000 bytes hold 892 rows of 14 doubles.
  EXPECT_LE(csv.rows.size(), 892u);
  EXPECT_GT(csv.rows.size(), 880u);
  EXPECT_NE(r.err.find("kivra-host: outputs.mat reached the 0.0001 GB it may take in memory (" +
                       std::to_string(csv.rows.size()) + " rows of 14 variables) at model time "),
            std::string::npos)
      << r.err;
  for (std::size_t i = 0; i < csv.rows.size(); ++i) {
    ASSERT_TRUE(SameBits(mat[0].second[i], csv.rows[i][0])) << i;
  }
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "KIVRA_Battery.mat"));
}

// The capacity warning of cycle runs, before the protocol runs (the built-in
// cell's counter ignores the capacity; a set whose limit follows it does not).
TEST(HostProtocol, WarnsOfACapacityTheCounterDoesNotFollow) {
  ScopedTempDir dir;
  const std::string scaled = std::string(KIVRA_EXAMPLES_DIR) + "/params/builtin-scaled.json";
  const HostResult builtIn = RunHost({"--protocol", "Rest for 1 s", "--quiet", "--set",
                                      "capacity_Ah=10", "--set", "soc_init=0.9", "--out", "a"},
                                     dir.path());
  ASSERT_EQ(builtIn.exitCode, 0) << builtIn.err;
  EXPECT_NE(builtIn.err.find("kivra-host: warning: capacity_Ah is 10, but the built-in cell's "
                             "charge counter holds at most 15840 A*s (4.4 Ah) whatever the "
                             "capacity: the SOC starts at 0.44 (soc_init 0.9)"),
            std::string::npos)
      << builtIn.err;
  const HostResult followed =
      RunHost({"--protocol", "Rest for 1 s", "--quiet", "--set", "capacity_Ah=10", "--params",
               scaled, "--out", "b"},
              dir.path());
  ASSERT_EQ(followed.exitCode, 0) << followed.err;
  EXPECT_EQ(followed.err.find("warning"), std::string::npos) << followed.err;
}

struct Refused {
  std::vector<std::string> args;
  const char* message;
};

class HostProtocolRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(HostProtocolRefuses, WithExitTwoAndNoFiles) {
  ScopedTempDir dir;
  WriteFile(dir.path() / "bad.csv", "time_s,current1_A\n0,1\n1,x\n");
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"--out", "out"});
  const HostResult r = RunHost(args, dir.path());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "outputs.csv"));
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "steps.csv"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostProtocolRefuses,
    ::testing::Values(
        Refused{{"--protocol", "Rest for 30 mins"},
                "kivra-host: protocol:1:13: expected a time unit after '30': ms, s, min or h, "
                "found 'mins'\n"},
        Refused{{"--protocol", "Rest for 1 s; Run missing.csv"}, "kivra-host: protocol:1:15: "},
        Refused{{"--protocol", "Run bad.csv for 5 s"}, "kivra-host: protocol:1:1: bad.csv:3:"},
        Refused{{"--protocol", "nope.txt"}, "nope.txt: No such file or directory\n"},
        Refused{{"--protocol", "."}, ": Is a directory\n"},
        Refused{{"--protocol", "Rest for 1 s", "--cycle", "bad.csv"},
                "give either --protocol or --cycle/--profile, not both"},
        Refused{{"--protocol", "Discharge at 1C until 2.8V"},
                "kivra-host: protocol:1:23: V <= 2.8V cannot be reached: 2.8V is 0.35 V per "
                "cell for 8 in series, and a cell of this set stays above 1.25 V; did you mean "
                "2.8 V/cell?\n"},
        Refused{{"--protocol", "Rest for 1 s", "--duration", "5"},
                "--duration does not apply to --protocol"},
        Refused{{"--protocol", "Repeat 2 { Rest for 3 h; Rest for 1 ms }", "--every", "1"},
                "outputs.mat would hold 2.16e+07 rows of 14 variables (2.42 GB, more than the "
                "2 GB it may take in memory)"}));

}  // namespace
}  // namespace kivra::internal::test
