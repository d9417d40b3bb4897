#include "runtime/step_driver.h"

#include "runtime/run_status.h"
#include "logging/logging.h"
#include "runtime/instance.h"
#include "runtime/model_routines.h"
#include "runtime/sim_model.h"
#include "runtime/timing_engine.h"

namespace kivra::internal {

bool StepOnce(SimModel& model) {
  if (EnterStep(model.instance->status) != 0) return false;
  return StepClaimed(model);
}

bool StepClaimed(SimModel& model) {
  RunStatus& status = model.instance->status;
  if (model.errorStatus != nullptr) return false;
  model.solver.stopTime = NextSampleHit();
  ModelOutputs(model);
  status.loggingError = LoggingUpdate(model.logInfo, &model.taskTimes[0]);
  if (status.loggingError != nullptr) return false;
  ModelUpdate(model);
  UpdateDiscreteHits(model.sampleTimeCount, model.timingEngineData, model.sampleHits,
                     model.taskTimes);
  LeaveStep(status);
  return true;
}

}  // namespace kivra::internal