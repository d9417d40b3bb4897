// The public API and the eleven exports drive the same engine: for the same
// inputs they return the same bits and write the same result file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "api/cycles.h"
#include "interface/kivra_battery.h"
#include "kivra/kivra.hpp"
#include "support/temp_dir.h"

namespace kivra::internal {
namespace {

std::vector<char> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The exports' outputs for each row, and their result file's bytes.
std::vector<double> RunExports(const test::InputRows& rows, std::vector<char>& mat) {
  const size_t steps = rows.size() / 14;
  std::vector<double> out(steps * 13);
  EXPECT_EQ(gt_sim_initialize(), 0);
  double h = 0;
  for (size_t k = 0; k < steps; ++k) {
    EXPECT_EQ(gt_sim_advance(&rows[k * 14], 14, &out[k * 13], 13, &h), 0);
  }
  EXPECT_EQ(gt_sim_terminate(), 0);
  mat = FileBytes("KIVRA_Battery.mat");
  std::filesystem::remove("KIVRA_Battery.mat");
  return out;
}

struct CycleCase {
  const char* name;
  test::InputRows (*rows)();
};

test::InputRows Dynamic() { return test::DynamicProfile(4500); }
test::InputRows DriveCycle() {
  return test::CycleFromCsv(KIVRA_SOURCE_DIR "/tests/windows/drive_cycle.csv", 0.5);
}
test::InputRows EdgeValues() {
  return test::CycleFromCsv(KIVRA_SOURCE_DIR "/tests/windows/edge_values_cycle.csv", 0.02);
}
// Every refused kind of value in turn, 50 steps each, from a pack in the
// middle of a run: what an unchecked instance must pass as the exports do.
test::InputRows OutOfRange() {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  test::InputRows rows = test::DynamicProfile(1200);
  const struct {
    int slot;
    double value;
  } bad[] = {{kNSeries, 0.0},      {kNParallel, 2.5},     {kCapacityAh, 0.0},
             {kSocInit, 1.5},      {kThermalMassJK, -1.0}, {kHeatCondWK, -2.0},
             {kCurrent1A, kInf},   {kAmbientTempC, -kInf}, {kNSeries, 3e9},
             {kCapacityAh, -4.4}};
  for (size_t i = 0; i < std::size(bad); ++i) {
    for (size_t k = 100 * (i + 1); k < 100 * (i + 1) + 50; ++k) rows[k * 14 + bad[i].slot] = bad[i].value;
  }
  return rows;
}

class ApiMatchesExports : public ::testing::TestWithParam<CycleCase> {};

TEST_P(ApiMatchesExports, SameOutputBitsAndResultFile) {
  test::ScopedTempDir dir;
  const test::InputRows rows = GetParam().rows();
  const size_t steps = rows.size() / 14;
  std::vector<char> exportsMat;
  const std::vector<double> expected = RunExports(rows, exportsMat);
  ASSERT_FALSE(exportsMat.empty());

  // Half the run one step at a time, the rest in one batch; unchecked, as
  // the exports take every value (the edge values hold NaN and infinities).
  const std::string path = (dir.path() / "api.mat").string();
  Pack pack(Options(path.c_str(), nullptr, false));
  std::vector<double> got(steps * 13);
  const size_t half = steps / 2;
  for (size_t k = 0; k < half; ++k) {
    ASSERT_EQ(kivra_set_inputs(pack.handle(), &rows[k * 14], 14), KIVRA_OK);
    ASSERT_EQ(kivra_step(pack.handle(), &got[k * 13]), KIVRA_OK);
  }
  int64_t done = -1;
  ASSERT_EQ(kivra_step_batch(pack.handle(), &rows[half * 14], &got[half * 13],
                             static_cast<int64_t>(steps - half), &done),
            KIVRA_OK);
  EXPECT_EQ(done, static_cast<int64_t>(steps - half));
  EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(double)), 0)
      << "outputs differ from the exports'";
  EXPECT_EQ(pack.StepCount(), steps);
  EXPECT_EQ(pack.Time(), static_cast<double>(steps) * 0.001);
  pack.Finish();
  EXPECT_EQ(FileBytes(path), exportsMat);
}

INSTANTIATE_TEST_SUITE_P(Cycles, ApiMatchesExports,
                         ::testing::Values(CycleCase{"dynamic", Dynamic},
                                           CycleCase{"drive_cycle", DriveCycle},
                                           CycleCase{"edge_values", EdgeValues},
                                           CycleCase{"out_of_range", OutOfRange}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a step taken now would return: the exports' next call fed the inputs
// of the previous one.
TEST(ApiEvaluate, GivesTheNextStepsOutputsWithoutStepping) {
  const test::InputRows rows = test::DynamicProfile(2500);
  Pack pack;
  for (size_t k = 0; k + 1 < rows.size() / 14; ++k) {
    ASSERT_EQ(kivra_set_inputs(pack.handle(), &rows[k * 14], 14), KIVRA_OK);
    pack.Step();
    if (k % 997 != 0) continue;
    const Outputs evaluated = pack.Evaluate();
    const uint64_t stepsBefore = pack.StepCount();
    const Outputs stepped = pack.Step();
    EXPECT_EQ(std::memcmp(evaluated.data(), stepped.data(), sizeof evaluated), 0) << "step " << k;
    EXPECT_EQ(pack.StepCount(), stepsBefore + 1);
  }
}

}  // namespace
}  // namespace kivra::internal