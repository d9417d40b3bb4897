// Names, order and defaults of the values exchanged with the model in one
// step: 14 inputs in, 13 outputs back.
#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "model/step_size.h"
#include "model/variables.h"

namespace kivra::internal::drive {

// The model's own variable table, as string views for the cycle player.
inline constexpr std::array<std::string_view, kInputCount> kInputNames = [] {
  std::array<std::string_view, kInputCount> names{};
  for (int i = 0; i < kInputCount; ++i) names[i] = kivra::internal::kInputVariables[i].name;
  return names;
}();

// Values of the inputs that neither a cycle nor the caller gives.
inline constexpr std::array<double, kInputCount> kInputDefaults = [] {
  std::array<double, kInputCount> values{};
  for (int i = 0; i < kInputCount; ++i) values[i] = kivra::internal::kInputDefaults[i];
  return values;
}();

inline constexpr std::array<std::string_view, kOutputCount> kOutputNames = [] {
  std::array<std::string_view, kOutputCount> names{};
  for (int i = 0; i < kOutputCount; ++i) names[i] = kivra::internal::kOutputVariables[i].name;
  return names;
}();

// Column a cycle may give instead of current1_A: the pack's power demand in
// kW, positive on discharge.
inline constexpr std::string_view kPowerColumn = "power_kW";
inline constexpr std::string_view kTimeColumn = "time_s";

// One model step: reads kInputCount inputs, writes kOutputCount outputs and
// returns false when the step was not computed. The exported entry points
// and the public API both fit behind it.
using StepFunction = std::function<bool(const double* inputs, double* outputs)>;

}  // namespace kivra::internal::drive
