/*
 * Walks the cycle's rows with a cursor that only moves forward, overwriting the cycle's slots in
 * one reused input array while the other slots keep their constants. Times and column values are
 * referenced, not copied, so the cycle must outlive the schedule.
 */
#include "input_schedule.h"

namespace kivra::host {

namespace {
constexpr double kCellVoltsGuess = 3.2;
constexpr double kWattsPerKilowatt = 1000.0;
}  // namespace

InputSchedule::InputSchedule(const Cycle& cycle, const std::array<double, kInputCount>& constants,
                             Interpolation interpolation)
    : times_(cycle.times), interpolation_(interpolation), inputs_(constants) {
  for (const CycleColumn& c : cycle.columns) {
    sources_.push_back({c.slot, c.isPower, c.values.data()});
  }
}

const double* InputSchedule::At(double t, double lastVolts) {
  const std::size_t rows = times_.size();
  while (row_ + 1 < rows && times_[row_ + 1] <= t) ++row_;
  // Before the first row and after the last one the row's values hold.
  const bool between = interpolation_ == Interpolation::kLinear && row_ + 1 < rows &&
                       t > times_[row_];
  // With rows at 10 s and 20 s holding 1 and 3, t = 15 gives f = 0.5 and a value of 2.
  const double f = between ? (t - times_[row_]) / (times_[row_ + 1] - times_[row_]) : 0.0;
  for (const Source& s : sources_) {
    const double a = s.values[row_];
    const double v = between ? (s.values[row_ + 1] - a) * f + a : a;
    inputs_[s.slot] = s.isPower ? (v * kWattsPerKilowatt) / lastVolts : v;
  }
  return inputs_.data();
}

// Passing 1.0 keeps a power column's division defined; only the kNSeries slot is used.
double InputSchedule::InitialVoltsGuess() { return kCellVoltsGuess * At(0.0, 1.0)[kNSeries]; }

}  // namespace kivra::host
