// The life of one run, the same for every door: starting it (registration,
// timing engine, logging, start values) and finishing it (result file,
// pending errors, termination). The doors differ only in how they report.
#pragma once

#include <cstdint>

#include "logging/log_message.h"

namespace kivra::internal {

template <class Table, class Real, class Flag>
struct BatteryParametersOf;
using BatteryParameters = BatteryParametersOf<const double*, double, bool>;
struct Instance;

enum class RunFailure {
  kNone,
  kRegistration,    // reason: the registration's error status
  kTimingEngine,    // reason: the timing engine's error
  kLoggingStart,    // reason: the logging engine's error (kept as the run's logging error)
  kLoggingError,    // a step's logging failed; reason: that error
  kErrorStatus,     // reason: the model's error status
  kUnfinishedStep,  // a step had begun and not ended
};

struct RunOutcome {
  RunFailure failure = RunFailure::kNone;
  const char* reason = nullptr;
  // Finishing: the result file was written (or none was asked for).
  bool resultWritten = true;
};

// What a door may choose for its run; every other setting is the model's own.
struct RunSettings {
  const BatteryParameters* params = nullptr;  // null: the built-in set
  bool ownSink = false;                        // use sink for the engine's messages
  MessageSink sink{};
  int32_t logMaxRows = 0;     // 0: the model's own setting
  int32_t logDecimation = 0;  // 0: the model's own setting
  bool runClaimed = false;     // the caller holds ClaimRun through the start
};

// Discards what a previous run left logged, clears the run status and
// starts a new run at time 0. On success the model's start values are set.
RunOutcome StartRun(Instance& instance, const RunSettings& settings);

// Writes the log to resultFile (null: discards it) and releases it, then
// reports a pending logging error, error status or unfinished step (steps
// that left the in-step counter raised: pendingSteps); only a clean run is
// terminated.
RunOutcome FinishRun(Instance& instance, const char* resultFile, int32_t pendingSteps);

}  // namespace kivra::internal