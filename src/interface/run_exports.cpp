// Run control and port queries exported to the host.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interface/host_buffers.h"
#include "interface/kivra_battery.h"
#include "interface/run_status.h"
#include "logging/logging.h"
#include "runtime/model_routines.h"
#include "runtime/instance.h"
#include "runtime/non_finites.h"
#include "runtime/sim_model.h"
#include "runtime/step_driver.h"
#include "runtime/timing_engine.h"

namespace kivra {
namespace {

constexpr const char* kResultFileName = "KIVRA_Battery.mat";

[[noreturn]] void ExitWithStatusOne() { std::exit(1); }

constexpr const char* kSkippedStepMessage =
    "gt_sim_advance: another step has not finished (overlapping call or overrun); this and "
    "every later step are skipped, nothing is copied\n";

}  // namespace
}  // namespace kivra

using namespace kivra;

extern "C" {

KIVRA_EXPORT int32_t gt_sim_initialize(void) {
  // A run that was never terminated still holds its log buffers: release
  // them before registration rebuilds the configuration that refers to them.
  LoggingDiscard(&ModelLogInfo());

  runStatus = RunStatus{};
  InitNonFinites(sizeof(double));
  SimModel* m = ModelRegister();
  if (m->errorStatus != nullptr) {
    std::fprintf(stderr, "Error during model registration: %s\n", m->errorStatus);
    ExitWithStatusOne();
  }
  const char* timingError =
      InitTimingEngine(m->sampleTimeCount, m->baseStep, m->sampleTimesRef, m->sampleOffsetsRef,
                       m->sampleHitsRef, m->sampleTaskIdsRef, m->startTime, &m->majorStep,
                       &m->timingEngineData);
  if (timingError != nullptr) {
    std::fprintf(stderr, "Failed to initialize sample time engine: %s\n", timingError);
    ExitWithStatusOne();
  }
  runStatus.loggingError = LoggingStart(m->logInfo, m->finalTime, m->baseStep, &m->errorStatus);
  if (runStatus.loggingError != nullptr) {
    std::fprintf(stderr, "Error starting data logging: %s\n", runStatus.loggingError);
    return 1;
  }
  ModelStart(*m);
  currentModel = m;
  std::printf("\n INFO Completed initialization of simulation model. \n");
  return 0;
}

KIVRA_EXPORT int32_t gt_sim_advance(const double* inputs, int32_t inputCount, double* outputs,
                                    int32_t outputCount, double* stepSize) {
  if (currentModel == nullptr) {
    std::fprintf(stderr,
                 "gt_sim_advance: no initialized model (gt_sim_initialize has not succeeded); "
                 "nothing computed\n");
    return 1;
  }
  SimModel& model = *currentModel;
  Instance& instance = *model.instance;
  // The counter is raised before any buffer is touched: a call that finds it
  // raised runs alongside another step (or after one that never finished)
  // and must leave the exchange buffers alone.
  if (EnterStep(instance.status) != 0) {
    if (!instance.status.overrunReported.exchange(true)) std::fputs(kSkippedStepMessage, stderr);
    return 1;
  }
  if (inputs != nullptr) CopyInputsIn(instance.exchange, inputs, inputCount);
  const bool computed = StepClaimed(model);
  if (outputs != nullptr) CopyOutputsOut(instance.exchange, outputs, outputCount);
  if (stepSize != nullptr) *stepSize = model.baseStep;
  return computed ? 0 : 1;
}

KIVRA_EXPORT int32_t gt_sim_terminate(void) {
  SimModel* m = currentModel;
  if (m == nullptr) return 0;
  const bool resultWritten = LoggingStop(kResultFileName, m->logInfo);
  if (runStatus.loggingError != nullptr) {
    std::fprintf(stderr, "%s\n", runStatus.loggingError);
    ExitWithStatusOne();
  }
  if (m->errorStatus != nullptr) {
    std::fprintf(stderr, "ErrorStatus set: \"%s\"\n", m->errorStatus);
    ExitWithStatusOne();
  }
  if (runStatus.inStep != 0) {
    std::fprintf(stderr, "%s: ISR overrun - base sampling rate is too fast\n", kModelName);
    ExitWithStatusOne();
  }
  ModelTerminate(*m);
  // A result file that could not be written is a failed run, not a clean one.
  return resultWritten ? 0 : 1;
}

KIVRA_EXPORT int32_t gt_sim_getnuminputs(int32_t* count) {
  if (count != nullptr) *count = hostInputCount;
  return 0;
}

KIVRA_EXPORT int32_t gt_sim_getnumoutputs(int32_t* count) {
  if (count != nullptr) *count = hostOutputCount;
  return 0;
}

KIVRA_EXPORT int32_t gt_sim_getinpnam(void* /*first*/, void* /*second*/) { return 0; }

KIVRA_EXPORT int32_t gt_sim_getoutnam(void* /*first*/, void* /*second*/) { return 0; }

}  // extern "C"
