// Turns a cycle into the 14 inputs of each step, pulling rows as time
// passes: the memory of two rows, whatever the cycle's length.
#pragma once

#include <array>
#include <vector>

#include "drive/cycle.h"
#include "drive/signals.h"

namespace kivra::internal::drive {

enum class Interpolation { kHold, kLinear };

class InputSchedule {
 public:
  // constants: the inputs the cycle does not give (defaults, presets, values
  // set by the caller). The source is read from its current row on.
  InputSchedule(RowSource& source, const std::array<double, kInputCount>& constants,
                Interpolation interpolation);

  // Inputs for model time t; calls must come with non-decreasing t. Values
  // hold from their row's time until the next row's (hold) or are
  // interpolated between them (linear); before the first row and after the
  // last one the row's values hold. Of rows with equal times the last one
  // applies from that time on. A power column is not applied here: its value
  // is powerDemand_kW().
  const double* At(double t);

  bool hasPowerColumn() const { return powerColumn_ >= 0; }
  // The power demand of the time last asked for, kW (positive discharges).
  double powerDemand_kW() const { return powerDemand_kW_; }

 private:
  RowSource& source_;
  Interpolation interpolation_;
  int powerColumn_ = -1;
  bool haveRow_ = false;
  bool haveNext_ = false;
  double rowTime_ = 0.0;
  double nextTime_ = 0.0;
  std::vector<double> row_;
  std::vector<double> next_;
  std::array<double, kInputCount> inputs_;
  double powerDemand_kW_ = 0.0;
};

}  // namespace kivra::internal::drive
