// Run control and port queries exported to the host.
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The host's own counts (14 in, 13 out) take a copy of fixed size, which
// compiles to a few vector moves; other counts take plain loops.
void CopyIn(const double* inputs, int32_t count) {
  if (count == kHostInputCount) {
    std::memcpy(hostInputs, inputs, kHostInputCount * sizeof(double));
    return;
  }
  const int32_t n = count < kHostBufferSize ? count : kHostBufferSize;
  for (int32_t i = 0; i < n; ++i) hostInputs[i] = inputs[i];
}

void CopyOut(double* outputs, int32_t count) {
  if (count == kHostOutputCount) {
    std::memcpy(outputs, hostOutputs, kHostOutputCount * sizeof(double));
    return;
  }
  // Slots beyond the exchange buffer have no value to return.
  for (int32_t i = 0; i < count; ++i) outputs[i] = i < kHostBufferSize ? hostOutputs[i] : 0.0;
}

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
  if (inputs != nullptr) CopyIn(inputs, inputCount);
  StepOnce(*currentModel);
  if (outputs != nullptr) CopyOut(outputs, outputCount);
  if (stepSize != nullptr) *stepSize = currentModel->baseStep;
  return 0;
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
  ModelTerminate();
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
