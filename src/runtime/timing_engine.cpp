#include "runtime/timing_engine.h"

#include "runtime/sim_model.h"

namespace kivra::internal {

namespace {
constexpr double kTwoPow32 = 4294967296.0;

double TickTime(uint32_t tick, uint32_t tickHigh, double step) {
  return static_cast<double>(tick) * step + (static_cast<double>(tickHigh) * step) * kTwoPow32;
}
}  // namespace

const char* InitTimingEngine(int32_t /*sampleTimeCount*/, double /*baseStep*/,
                             const double* /*sampleTimes*/, const double* /*sampleOffsets*/,
                             int32_t* /*sampleHits*/, int32_t* /*sampleTaskIds*/, double startTime,
                             int32_t* /*majorStep*/, void** /*timingEngineData*/) {
  if (!(startTime == 0.0)) return kNonZeroStartTimeMessage;
  return nullptr;
}

double NextSampleHit() { return -1.0; }

void UpdateDiscreteHits(int32_t, void*, int32_t*, double*) {}

double StepEndTime(uint32_t tick, uint32_t tickHigh, double step) {
  const uint32_t next = tick + 1U;
  if (next != 0U) return TickTime(next, tickHigh, step);
  // The low word is about to wrap: the end time is a whole multiple of 2^32 ticks.
  return (static_cast<double>(tickHigh + 1U) * step) * kTwoPow32;
}

void StepTimingPrologue(SimModel& model) {
  if (model.majorStep == 1) {
    model.solver.stopTime = StepEndTime(model.tick0, model.tick0High, model.taskStep0);
  }
}

void AdvanceTaskClocks(SimModel& model) {
  if (++model.tick0 == 0U) ++model.tick0High;
  model.taskTimes[0] = model.solver.stopTime;
  if (++model.tick1 == 0U) ++model.tick1High;
  model.taskTimes[1] = TickTime(model.tick1, model.tick1High, model.taskStep1);
}

}  // namespace kivra::internal