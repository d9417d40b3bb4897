#include "runtime/step_driver.h"

#include "runtime/run_status.h"
#include "logging/logging.h"
#include "runtime/instance.h"
#include "runtime/model_routines.h"
#include "runtime/sim_model.h"
#include "runtime/timing_engine.h"

namespace kivra::internal {

bool StepOnce(SimModel& model) {
  RunStatus& status = model.instance->status;
  if (EnterStep(status) != 0) {
    StrandStep(status);
    return false;
  }
  return StepClaimed(model);
}

bool StepClaimed(SimModel& model) {
  if (!StepHeld(model)) return false;
  LeaveStep(model.instance->status);
  return true;
}

bool StepHeld(SimModel& model) {
  RunStatus& status = model.instance->status;
  // A pending error leaves the counter raised: the step never completes.
  // (Only a step that found the counter at 0 gets here, once a run.)
  if (model.errorStatus != nullptr) {
    status.stranded.fetch_add(1);
    return false;
  }
  model.solver.stopTime = NextSampleHit();
  ModelOutputs(model);
  status.loggingError = LoggingUpdate(model.logInfo, &model.taskTimes[0]);
  if (status.loggingError != nullptr) {
    status.stranded.fetch_add(1);
    return false;
  }
  ModelUpdate(model);
  UpdateDiscreteHits(model.sampleTimeCount, model.timingEngineData, model.sampleHits,
                     model.taskTimes);
  return true;
}

}  // namespace kivra::internal