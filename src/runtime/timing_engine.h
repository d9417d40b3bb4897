// The fixed-step timing engine: start-time check, step end times and the two
// task clocks. Task times are tick counts times step sizes, never running sums.
#pragma once

#include <cstdint>

namespace kivra::internal {

struct SimModel;

inline constexpr const char* kNonZeroStartTimeMessage =
    "Start time must be zero for real-time systems.  For non-zero start times you must use "
    "the variable-step solver module";

const char* InitTimingEngine(int32_t sampleTimeCount, double baseStep, const double* sampleTimes,
                             const double* sampleOffsets, int32_t* sampleHits,
                             int32_t* sampleTaskIds, double startTime, int32_t* majorStep,
                             void** timingEngineData);

// Inert services of this single-rate configuration.
double NextSampleHit();
void UpdateDiscreteHits(int32_t sampleTimeCount, void* timingEngineData, int32_t* sampleHits,
                        double* taskTimes);

// Time of the end of the coming step, from the task-0 tick counter.
double StepEndTime(uint32_t tick, uint32_t tickHigh, double step);

// The first action of every output evaluation: in a major step, sets the
// solver's stop time to the end of the coming step.
void StepTimingPrologue(SimModel& model);

// Advances both task clocks by one tick after the integration.
void AdvanceTaskClocks(SimModel& model);

}  // namespace kivra::internal