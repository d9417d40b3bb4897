/*
 * Holds the row in force and the one after it, pulls further rows as the time asked for reaches
 * them, and writes their values over the constants given at construction.
 */
#include "drive/input_schedule.h"

namespace kivra::internal::drive {

InputSchedule::InputSchedule(RowSource& source, const std::array<double, kInputCount>& constants,
                             Interpolation interpolation)
    : source_(source), interpolation_(interpolation), inputs_(constants) {
  const auto& columns = source_.columns();
  row_.resize(columns.size());
  next_.resize(columns.size());
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].isPower) powerColumn_ = static_cast<int>(c);
  }
  haveRow_ = source_.Next(rowTime_, row_.data());
  if (haveRow_) haveNext_ = source_.Next(nextTime_, next_.data());
}

const double* InputSchedule::At(double t) {
  if (!haveRow_) return inputs_.data();
  while (haveNext_ && nextTime_ <= t) {
    row_.swap(next_);
    rowTime_ = nextTime_;
    haveNext_ = source_.Next(nextTime_, next_.data());
  }
  const bool between = interpolation_ == Interpolation::kLinear && haveNext_ && t > rowTime_;
  // The loop above leaves nextTime_ > t, and t > rowTime_ here, so the divisor is positive.
  // Between 4 at 10 s and 8 at 20 s, t = 12.5 gives f = 0.25 and the value 5.
  const double f = between ? (t - rowTime_) / (nextTime_ - rowTime_) : 0.0;
  const auto& columns = source_.columns();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const double a = row_[c];
    const double v = between ? (next_[c] - a) * f + a : a;
    if (static_cast<int>(c) == powerColumn_) {
      powerDemand_kW_ = v;
    } else {
      inputs_[columns[c].slot] = v;
    }
  }
  return inputs_.data();
}

}  // namespace kivra::internal::drive
