/*
 * Starts and finishes a run on one instance. StartRun drops the old log, clears the status,
 * registers the model, applies the caller's settings, then starts logging and the model, returning
 * at the first failure it detects. FinishRun closes the log first, then decides the outcome.
 */
#include "runtime/run_lifecycle.h"

#include "logging/log_info.h"
#include "logging/logging.h"
#include "runtime/instance.h"
#include "runtime/model_routines.h"
#include "runtime/timing_engine.h"
#include "support/non_finites.h"

namespace kivra::internal {

RunOutcome StartRun(Instance& instance, const RunSettings& settings) {
  // A run that was never finished still holds its log buffers: release them
  // before registration rebuilds the configuration that refers to them.
  LoggingDiscard(&instance.logInfo);
  ClearRunStatus(instance.status, settings.runClaimed);
  InitNonFinites(sizeof(double));
  SimModel* m = RegisterInstance(instance);
  // Comes after registration, which points params back at the built-in set.
  if (settings.params != nullptr) m->params = settings.params;
  if (m->errorStatus != nullptr) return {RunFailure::kRegistration, m->errorStatus};
  const char* timingError =
      InitTimingEngine(m->sampleTimeCount, m->baseStep, m->sampleTimesRef, m->sampleOffsetsRef,
                       m->sampleHitsRef, m->sampleTaskIdsRef, m->startTime, &m->majorStep,
                       &m->timingEngineData);
  if (timingError != nullptr) return {RunFailure::kTimingEngine, timingError};
  LogInfo& log = *m->logInfo;
  if (settings.ownSink) log.sink = settings.sink;
  // Zero or a negative value keeps what registration configured.
  if (settings.logMaxRows > 0) log.maxRows = settings.logMaxRows;
  if (settings.logDecimation > 0) log.decimation = settings.logDecimation;
  instance.status.loggingError = LoggingStart(&log, m->finalTime, m->baseStep, &m->errorStatus);
  if (instance.status.loggingError != nullptr) {
    return {RunFailure::kLoggingStart, instance.status.loggingError};
  }
  ModelStart(*m);
  return {};
}

RunOutcome FinishRun(Instance& instance, const char* resultFile, int32_t pendingSteps) {
  SimModel& model = instance.model;
  RunOutcome outcome;
  // The log is written or discarded whatever state the run is in, so resultWritten is independent
  // of the failure reported below.
  if (resultFile != nullptr) {
    outcome.resultWritten = LoggingStop(resultFile, &instance.logInfo);
  } else {
    LoggingDiscard(&instance.logInfo);
  }
  // The first match wins: a logging error hides an error status, and both hide an unfinished step.
  // ModelTerminate runs only when none of them applies.
  if (instance.status.loggingError != nullptr) {
    outcome.failure = RunFailure::kLoggingError;
    outcome.reason = instance.status.loggingError;
  } else if (model.errorStatus != nullptr) {
    outcome.failure = RunFailure::kErrorStatus;
    outcome.reason = model.errorStatus;
  } else if (pendingSteps != 0) {
    outcome.failure = RunFailure::kUnfinishedStep;
  } else {
    ModelTerminate(model);
  }
  return outcome;
}

}  // namespace kivra::internal
