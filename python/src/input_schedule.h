// Turns a cycle (rows of input values over time) into the 14 inputs of each step.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "kivra/kivra.h"

namespace kivra::python {

inline constexpr int kInputCount = KIVRA_INPUT_COUNT;

enum class Interpolation { kHold, kLinear };

struct ScheduleColumn {
  int slot;           // input the column feeds
  bool isPower;       // power in kW, turned into current1_A with the last voltage
  const double* values;
};

class InputSchedule {
 public:
  InputSchedule(const double* times, std::size_t rows, std::vector<ScheduleColumn> columns,
                const std::array<double, kInputCount>& constants, Interpolation interpolation);

  // Inputs for time t (non-decreasing from call to call); lastVolts turns a
  // power column into current.
  const double* At(double t, double lastVolts);
  // Pack voltage assumed before a first step: 3.2 V per series cell.
  double InitialVoltsGuess();
  bool hasPower() const;

 private:
  const double* times_;
  std::size_t rows_;
  std::vector<ScheduleColumn> columns_;
  Interpolation interpolation_;
  std::size_t row_ = 0;
  std::array<double, kInputCount> inputs_;
};

}  // namespace kivra::python
