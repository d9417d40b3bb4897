// The default profile: the model's full 1372 s at 10 Hz output.
#include <gtest/gtest.h>

#include <string>

#include "host_process.h"
#include "support/temp_dir.h"

namespace kivra::internal::test {
namespace {

TEST(HostDefaultProfile, RunsTo1372SecondsAndLeavesTheLastThousandCallTimes) {
  ScopedTempDir dir;
  const HostResult r = RunHost({"--quiet", "--out", "out"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find(" 1372000 of 1372000 (0.001 s each)"), std::string::npos)
      << r.out;

  const OutputTable table = ReadOutputTable(dir.path() / "out" / "outputs.csv");
  // Every 100th step and the final time, which is itself a multiple.
  ASSERT_EQ(table.rows.size(), 13721u);
  EXPECT_EQ(table.rows.front()[0], 0.0);
  EXPECT_EQ(table.rows.back()[0], 1372.0);

  const auto mat = dir.path() / "out" / "KIVRA_Battery.mat";
  ASSERT_TRUE(std::filesystem::exists(mat));
  EXPECT_EQ(std::filesystem::file_size(mat), 8192u);
  const std::vector<double> times = ReadTimeLogWithScipy(mat);
  ASSERT_EQ(times.size(), 1000u);
  // The closing call at the final time is logged too.
  EXPECT_EQ(times.front(), 1371001.0 * 0.001);
  EXPECT_EQ(times.back(), 1372000.0 * 0.001);
}

}  // namespace
}  // namespace kivra::internal::test
