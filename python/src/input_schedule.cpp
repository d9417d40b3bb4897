/*
 * Plays recorded rows as model inputs: a cursor walks forward through the times, and each column
 * overwrites its slot in one shared array that starts as the constants.
 */
#include "input_schedule.h"

#include <utility>

namespace kivra::python {

namespace {
constexpr double kCellVoltsGuess = 3.2;
constexpr double kWattsPerKilowatt = 1000.0;
constexpr int kNSeriesSlot = 9;
}  // namespace

InputSchedule::InputSchedule(const double* times, std::size_t rows,
                             std::vector<ScheduleColumn> columns,
                             const std::array<double, kInputCount>& constants,
                             Interpolation interpolation)
    : times_(times),
      rows_(rows),
      columns_(std::move(columns)),
      interpolation_(interpolation),
      inputs_(constants) {}

// The cursor never moves back, so t must not decrease; among rows with equal times the last wins.
// The next call overwrites the returned array.
const double* InputSchedule::At(double t, double lastVolts) {
  while (row_ + 1 < rows_ && times_[row_ + 1] <= t) ++row_;
  // Before the first row and after the last one the row's values hold.
  const bool between =
      interpolation_ == Interpolation::kLinear && row_ + 1 < rows_ && t > times_[row_];
  // Rows at 10 s and 20 s with t = 12.5 give f = 0.25.
  const double f = between ? (t - times_[row_]) / (times_[row_ + 1] - times_[row_]) : 0.0;
  for (const ScheduleColumn& c : columns_) {
    const double a = c.values[row_];
    const double v = between ? (c.values[row_ + 1] - a) * f + a : a;
    // 6.4 kW at 320 V gives 20 A.
    inputs_[c.slot] = c.isPower ? (v * kWattsPerKilowatt) / lastVolts : v;
  }
  return inputs_.data();
}

// Call before stepping, as At moves the cursor.
double InputSchedule::InitialVoltsGuess() { return kCellVoltsGuess * At(0.0, 1.0)[kNSeriesSlot]; }

bool InputSchedule::hasPower() const {
  for (const ScheduleColumn& c : columns_) {
    if (c.isPower) return true;
  }
  return false;
}

}  // namespace kivra::python
