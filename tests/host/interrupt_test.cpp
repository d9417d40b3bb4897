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

namespace kivra::internal::test {
namespace {

// Waits until the temporary file that becomes outputs.csv has grown past
// its header.
bool WaitForRows(const std::filesystem::path& dir, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("outputs.csv.", 0) == 0 && name.size() > 4 &&
          name.compare(name.size() - 4, 4, ".tmp") == 0 && entry.file_size(ec) > 400 && !ec) {
        return true;
      }
    }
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
  HostProcess host({"--profile", "cc:5", "--duration", "1e6", "--every", "10", "--format", "csv",
                    "--out", "out"},
                   dir.path());
  ASSERT_TRUE(WaitForRows(dir.path() / "out", std::chrono::seconds(20)));
  host.Signal(GetParam());
  const HostResult r = host.Wait();
  ASSERT_EQ(r.exitCode, 130) << r.err;
  EXPECT_NE(r.out.find("kivra-host summary (interrupted)"), std::string::npos) << r.out;

  const OutputTable table = ReadOutputTable(dir.path() / "out" / "outputs.csv");
  ExpectCompleteRows(table);
  ASSERT_FALSE(table.rows.empty());

  // The log holds the times of the last calls, up to the closing call at
  // the time the run reached; the CSV ends with that call too.
  const std::vector<double> times = ReadTimeLogWithScipy(dir.path() / "out" / "KIVRA_Battery.mat");
  ASSERT_FALSE(times.empty());
  EXPECT_LE(times.size(), 1000u);
  EXPECT_EQ(table.rows.back()[0], times.back());
  // Consecutive steps, each time formed as step index times 0.001.
  const long long first = std::llround(times.front() / 0.001);
  for (std::size_t i = 0; i < times.size(); ++i) {
    ASSERT_EQ(times[i], static_cast<double>(first + static_cast<long long>(i)) * 0.001)
        << "entry " << i;
  }
  const std::string steps = std::to_string(first + static_cast<long long>(times.size()) - 1);
  EXPECT_NE(r.out.find(" " + steps + " of 1000000000 (0.001 s each)"), std::string::npos)
      << r.out;
}

INSTANTIATE_TEST_SUITE_P(Signals, HostInterrupted, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == SIGINT ? "Sigint" : "Sigterm";
                         });

TEST(HostLibraryExit, ResultFilesAreCompleteWhenTheLibraryEndsTheProcessAtTerminate) {
  ScopedTempDir dir;
  const HostResult r = RunHost({"--lib", PathFromEnvironment("KIVRA_STUB_EXITING"), "--profile",
                                "cc:2", "--duration", "0.05", "--every", "1", "--out", "out"},
                               dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("stub: run failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the result files are complete up to step 50"), std::string::npos)
      << r.err;
  const OutputTable table = ReadOutputTable(dir.path() / "out" / "outputs.csv");
  ExpectCompleteRows(table);
  ASSERT_EQ(table.rows.size(), 51u);
  // The stub returns input + call count: current1_A 2 at the closing call 51.
  EXPECT_EQ(table.rows.back()[1], 53.0);
  EXPECT_EQ(ReadMatColumnsWithScipy(dir.path() / "out" / "outputs.mat").at(1).second.back(), 53.0);
  EXPECT_NE(r.out.find("KIVRA_Battery.mat: unknown: the library ended the process"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace kivra::internal::test
