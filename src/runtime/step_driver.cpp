#include "runtime/step_driver.h"

#include <cstdint>
#include <limits>

#include "interface/run_status.h"
#include "logging/logging.h"
#include "runtime/model_routines.h"
#include "runtime/sim_model.h"
#include "runtime/timing_engine.h"

namespace kivra {

void StepOnce(SimModel& model) {
  const int32_t wasInStep = runStatus.inStep;
  // Saturates: a host that keeps stepping a stalled model must not overflow it.
  if (wasInStep < std::numeric_limits<int32_t>::max()) runStatus.inStep = wasInStep + 1;
  if (wasInStep != 0) return;
  if (model.errorStatus != nullptr) return;
  model.solver.stopTime = NextSampleHit();
  ModelOutputs(0);
  runStatus.loggingError = LoggingUpdate(model.logInfo, &model.taskTimes[0]);
  if (runStatus.loggingError != nullptr) return;
  ModelUpdate(0);
  UpdateDiscreteHits(model.sampleTimeCount, model.timingEngineData, model.sampleHits,
                     model.taskTimes);
  runStatus.inStep = runStatus.inStep - 1;
}

}  // namespace kivra
