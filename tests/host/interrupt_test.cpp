// Interrupting a run, and a library that ends the process at terminate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <string>
#include <thread>

#include "host_process.h"
#include "support/temp_dir.h"

namespace kivra::test {
namespace {

// Waits until the file has grown past its header.
bool WaitForRows(const std::filesystem::path& csv, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (std::filesystem::file_size(csv, ec) > 400 && !ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void ExpectCompleteRows(const OutputTable& table) {
  EXPECT_TRUE(table.endsWithNewline);
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    ASSERT_EQ(table.rows[r].size(), 14u) << "row " << r;
  }
}

class HostInterrupted : public testing::TestWithParam<int> {};

TEST_P(HostInterrupted, FinishesTheStepWritesTheResultFileAndExits130) {
  ScopedTempDir dir;
  // A run far longer than the test: only the signal ends it.
  HostProcess host({"--profile", "cc:5", "--duration", "1e6", "--every", "10", "--out", "out"},
                   dir.path());
  ASSERT_TRUE(WaitForRows(dir.path() / "out" / "outputs.csv", std::chrono::seconds(20)));
  host.Signal(GetParam());
  const HostResult r = host.Wait();
  ASSERT_EQ(r.exitCode, 130) << r.err;
  EXPECT_NE(r.out.find("kivra-host summary (interrupted)"), std::string::npos) << r.out;

  const OutputTable table = ReadOutputTable(dir.path() / "out" / "outputs.csv");
  ExpectCompleteRows(table);
  ASSERT_FALSE(table.rows.empty());

  // The log holds the times of the last steps run, up to the one the
  // signal let finish; the CSV's last row is one of those steps.
  const std::vector<double> times = ReadTimeLogWithScipy(dir.path() / "out" / "KIVRA_Battery.mat");
  ASSERT_FALSE(times.empty());
  EXPECT_LE(times.size(), 1000u);
  const double lastLogged = times.back();
  const double lastRow = table.rows.back()[0];
  EXPECT_LE(lastRow, lastLogged);
  EXPECT_GT(lastRow, lastLogged - 0.0105);
  // Consecutive steps, each time formed as step index times 0.001.
  const long long first = std::llround(times.front() / 0.001);
  for (std::size_t i = 0; i < times.size(); ++i) {
    ASSERT_EQ(times[i], static_cast<double>(first + static_cast<long long>(i)) * 0.001)
        << "entry " << i;
  }
  const std::string steps = std::to_string(first + static_cast<long long>(times.size()));
  EXPECT_NE(r.out.find(" " + steps + " of 1000000000 (0.001 s each)"), std::string::npos)
      << r.out;
}

INSTANTIATE_TEST_SUITE_P(Signals, HostInterrupted, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == SIGINT ? "Sigint" : "Sigterm";
                         });

TEST(HostLibraryExit, CsvIsCompleteWhenTheLibraryEndsTheProcessAtTerminate) {
  ScopedTempDir dir;
  const HostResult r = RunHost({"--lib", PathFromEnvironment("KIVRA_STUB_EXITING"), "--profile",
                                "cc:2", "--duration", "0.05", "--every", "1", "--out", "out"},
                               dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("stub: run failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("outputs.csv is complete up to step 50"), std::string::npos) << r.err;
  const OutputTable table = ReadOutputTable(dir.path() / "out" / "outputs.csv");
  ExpectCompleteRows(table);
  ASSERT_EQ(table.rows.size(), 50u);
  // The stub returns input + step count: current1_A 2 at step 50.
  EXPECT_EQ(table.rows.back()[1], 52.0);
}

}  // namespace
}  // namespace kivra::test
