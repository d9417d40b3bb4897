// Turns a cycle into the 14 host inputs of each step.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "cycle.h"
#include "host_signals.h"

namespace kivra::host {

enum class Interpolation { kHold, kLinear };

class InputSchedule {
 public:
  // constants: the inputs the cycle does not give (defaults, presets, --set).
  InputSchedule(const Cycle& cycle, const std::array<double, kInputCount>& constants,
                Interpolation interpolation);

  // Inputs for model time t. Calls must come with non-decreasing t.
  // lastVolts is the terminal voltage the host received last; a power
  // column is turned into current1_A with it.
  const double* At(double t, double lastVolts);

  // Pack voltage the host assumes before the library has reported one:
  // 3.2 V per series cell, the inputs of time 0.
  double InitialVoltsGuess();

 private:
  struct Source {
    int slot;
    bool isPower;
    const double* values;
  };

  const std::vector<double>& times_;
  std::vector<Source> sources_;
  Interpolation interpolation_;
  std::size_t row_ = 0;
  std::array<double, kInputCount> inputs_;
};

}  // namespace kivra::host
