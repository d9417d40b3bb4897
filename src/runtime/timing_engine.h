// The fixed-step timing engine: start-time check, step end times and the two
// task clocks. Task times are tick counts times step sizes, never running sums.
#pragma once

#include <cstdint>

#include "runtime/sim_model.h"

namespace kivra::internal {

inline constexpr const char* kNonZeroStartTimeMessage =
    "Start time must be zero for real-time systems.  For non-zero start times you must use "
    "the variable-step solver module";

const char* InitTimingEngine(int32_t sampleTimeCount, double baseStep, const double* sampleTimes,
                             const double* sampleOffsets, int32_t* sampleHits,
                             int32_t* sampleTaskIds, double startTime, int32_t* majorStep,
                             void** timingEngineData);

// Inert services of this single-rate configuration.
inline double NextSampleHit() { return -1.0; }
inline void UpdateDiscreteHits(int32_t, void*, int32_t*, double*) {}

namespace timing_detail {
inline constexpr double kTwoPow32 = 4294967296.0;

inline double TickTime(uint32_t tick, uint32_t tickHigh, double step) {
  return static_cast<double>(tick) * step + (static_cast<double>(tickHigh) * step) * kTwoPow32;
}
}  // namespace timing_detail

// Time of the end of the coming step, from the task-0 tick counter.
inline double StepEndTime(uint32_t tick, uint32_t tickHigh, double step) {
  const uint32_t next = tick + 1U;
  if (next != 0U) return timing_detail::TickTime(next, tickHigh, step);
  // The low word is about to wrap: the end time is a whole multiple of 2^32 ticks.
  return (static_cast<double>(tickHigh + 1U) * step) * timing_detail::kTwoPow32;
}

// The first action of every output evaluation: in a major step, sets the
// solver's stop time to the end of the coming step.
inline void StepTimingPrologue(SimModel& model) {
  if (model.majorStep == 1) {
    model.solver.stopTime = StepEndTime(model.tick0, model.tick0High, model.taskStep0);
  }
}

// Advances both task clocks by one tick after the integration.
inline void AdvanceTaskClocks(SimModel& model) {
  if (++model.tick0 == 0U) ++model.tick0High;
  model.taskTimes[0] = model.solver.stopTime;
  if (++model.tick1 == 0U) ++model.tick1High;
  model.taskTimes[1] = timing_detail::TickTime(model.tick1, model.tick1High, model.taskStep1);
}

}  // namespace kivra::internal