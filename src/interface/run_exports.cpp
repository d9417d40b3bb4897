// Run control and port queries exported to the host.
#include <cstdio>
#include <cstdlib>

#include "interface/host_buffers.h"
#include "interface/kivra_battery.h"
#include "interface/run_status.h"
#include "logging/logging.h"
#include "runtime/model_routines.h"
#include "runtime/non_finites.h"
#include "runtime/sim_model.h"
#include "runtime/step_driver.h"
#include "runtime/timing_engine.h"

namespace kivra {
namespace {

constexpr const char* kResultFileName = "KIVRA_Battery.mat";

[[noreturn]] void ExitWithStatusOne() { std::exit(1); }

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
  ModelStart();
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
  if (inputs != nullptr) {
    const int32_t n = inputCount < kHostBufferSize ? inputCount : kHostBufferSize;
    for (int32_t i = 0; i < n; ++i) hostInputs[i] = inputs[i];
  }
  StepOnce(*currentModel);
  if (outputs != nullptr) {
    for (int32_t i = 0; i < outputCount; ++i) {
      outputs[i] = i < kHostBufferSize ? hostOutputs[i] : 0.0;
    }
  }
  if (stepSize != nullptr) *stepSize = currentModel->baseStep;
  return 0;
}

KIVRA_EXPORT int32_t gt_sim_terminate(void) {
  SimModel* m = currentModel;
  if (m == nullptr) return 0;
  LoggingStop(kResultFileName, m->logInfo);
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
  ModelTerminate();
  return 0;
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
