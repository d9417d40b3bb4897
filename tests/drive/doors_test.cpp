// One cycle player, two doors: the same cycle played through the exported
// entry points and through the public API gives the same outputs bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "drive/cycle_driver.h"
#include "interface/kivra_battery.h"
#include "kivra/kivra.h"
#include "support/temp_dir.h"

namespace kivra::internal::drive {
namespace {

std::vector<double> Play(const StepFunction& step, double seconds) {
  // A power demand that runs into both limits, ramped, with a current beside it.
  MemoryCycle cycle({{"power_kW", kCurrent1A, true}, {"current2_A", kCurrent2A, false}},
                    {0, 5, 10, 15}, {{2.0, 12.0, -15.0, 0.5}, {0, 5, -5, 0}});
  InputSchedule schedule(cycle, kInputDefaults, Interpolation::kLinear);
  CycleDriver driver(schedule, PowerLimits::kClip, nullptr);
  std::vector<double> all;
  driver.Run(
      std::llround(seconds / kStepSeconds), step,
      [&](double, const double*, const double* out, bool) { all.insert(all.end(), out, out + 13); },
      [] { return true; });
  return all;
}

TEST(Doors, ExportsAndPublicApiPlayTheSameCycleBitForBit) {
  test::ScopedTempDir dir;
  ASSERT_EQ(gt_sim_initialize(), 0);
  const std::vector<double> viaExports = Play(
      [](const double* in, double* out) {
        double h = 0;
        return gt_sim_advance(in, kInputCount, out, kOutputCount, &h) == 0;
      },
      20);
  gt_sim_terminate();

  kivra_instance* pack = nullptr;
  ASSERT_EQ(kivra_create(nullptr, &pack), KIVRA_OK);
  const std::vector<double> viaApi = Play(
      [pack](const double* in, double* out) {
        return kivra_set_inputs(pack, in, kInputCount) == KIVRA_OK &&
               kivra_step(pack, out) == KIVRA_OK;
      },
      20);
  kivra_destroy(pack);

  ASSERT_EQ(viaExports.size(), viaApi.size());
  for (std::size_t i = 0; i < viaApi.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>(viaExports[i]), std::bit_cast<std::uint64_t>(viaApi[i]))
        << "call " << i / 13 + 1 << " output " << i % 13;
  }
}

}  // namespace
}  // namespace kivra::internal::drive
