// The schedule against a brute-force reading of the same rows.
#include <gtest/gtest.h>

#include <vector>

#include "drive/input_schedule.h"

namespace kivra::internal::drive {
namespace {

// The value at t found afresh: the last row with time <= t; linear between
// it and the next row of a later time.
double ValueAt(const std::vector<double>& times, const std::vector<double>& values, double t,
               bool linear) {
  std::size_t row = 0;
  for (std::size_t r = 0; r < times.size(); ++r) {
    if (times[r] <= t) row = r;
  }
  if (!linear || t <= times[row] || row + 1 == times.size()) return values[row];
  const double f = (t - times[row]) / (times[row + 1] - times[row]);
  return (values[row + 1] - values[row]) * f + values[row];
}

TEST(InputSchedule, HoldAndLinearFollowTheRowsWithStepChangesAtEqualTimes) {
  const std::vector<double> times = {0, 0.004, 0.004, 0.0105, 0.0105, 0.0105, 0.02};
  const std::vector<double> current = {10, 20, -30, 5, 6, 7, 0};
  const std::vector<double> ambient = {25, 25, 0, 40, -5, 10, 60};
  const std::vector<double> power = {1, 2, 3, 4, 5, 6, 7};
  for (const bool linear : {false, true}) {
    SCOPED_TRACE(linear ? "linear" : "hold");
    MemoryCycle cycle({{"current2_A", kCurrent2A, false},
                       {"ambient_temp_C", kAmbientTempC, false},
                       {"power_kW", kCurrent1A, true}},
                      times, {current, ambient, power});
    InputSchedule schedule(cycle, kInputDefaults,
                           linear ? Interpolation::kLinear : Interpolation::kHold);
    ASSERT_TRUE(schedule.hasPowerColumn());
    for (int k = 0; k < 30; ++k) {
      const double t = k * 0.001;
      const double* in = schedule.At(t);
      SCOPED_TRACE("t = " + std::to_string(t));
      EXPECT_EQ(in[kCurrent2A], ValueAt(times, current, t, linear));
      EXPECT_EQ(in[kAmbientTempC], ValueAt(times, ambient, t, linear));
      EXPECT_EQ(schedule.powerDemand_kW(), ValueAt(times, power, t, linear));
      // The power column does not touch current1_A; the others keep their defaults.
      EXPECT_EQ(in[kCurrent1A], 0.0);
      EXPECT_EQ(in[kCapacityAh], 4.4);
    }
  }
}

}  // namespace
}  // namespace kivra::internal::drive
