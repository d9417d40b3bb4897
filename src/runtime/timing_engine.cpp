#include "runtime/timing_engine.h"

#include "runtime/sim_model.h"

namespace kivra::internal {

const char* InitTimingEngine(int32_t /*sampleTimeCount*/, double /*baseStep*/,
                             const double* /*sampleTimes*/, const double* /*sampleOffsets*/,
                             int32_t* /*sampleHits*/, int32_t* /*sampleTaskIds*/, double startTime,
                             int32_t* /*majorStep*/, void** /*timingEngineData*/) {
  if (!(startTime == 0.0)) return kNonZeroStartTimeMessage;
  return nullptr;
}

}  // namespace kivra::internal