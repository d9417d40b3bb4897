// The model's one fixed step and how a span of seconds becomes a number of
// steps. Every door that counts steps uses these.
#pragma once

#include <cmath>

namespace kivra::internal {

// Seconds of model time in one step, the period of the discrete rate.
inline constexpr double kStepSeconds = 0.001;

// Whole steps in a span of seconds: seconds / kStepSeconds rounded to the
// nearest whole number, halves away from zero. Returned as a double so that
// a caller checks its range (at least 1, not beyond what a step counter
// holds exactly) before converting it.
inline double SecondsToSteps(double seconds) { return std::round(seconds / kStepSeconds); }

// Most steps a run may take: keeps StepsToSeconds exact in its integer part
// and a step counter far from overflow.
inline constexpr double kMaxSteps = 9.0e15;

// Steps between recorded rows when a run's caller does not choose: every
// 100th step (0.1 s) from the first, and always the last.
inline constexpr long long kDefaultRowInterval = 100;

// Model time at the start of step `steps` (0-based): steps x kStepSeconds.
inline double StepsToSeconds(long long steps) { return static_cast<double>(steps) * kStepSeconds; }

}  // namespace kivra::internal