// Run control and port queries exported to the host.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interface/exports_run.h"
#include "interface/kivra_battery.h"
#include "model/step_size.h"
#include "runtime/host_buffers.h"
#include "runtime/instance.h"
#include "runtime/run_lifecycle.h"
#include "runtime/run_status.h"
#include "runtime/sim_model.h"
#include "runtime/step_driver.h"

namespace kivra::internal {
namespace {

constexpr const char* kResultFileName = "KIVRA_Battery.mat";

[[noreturn]] void ExitWithStatusOne() { std::exit(1); }

constexpr const char* kSkippedStepMessage =
    "gt_sim_advance: another step has not finished (overlapping call or overrun); this and "
    "every later step are skipped, nothing is copied\n";

// A step that found the counter raised: it strands its raise and reports
// the first such step of the run. Out of line, so that the step's own path
// carries none of it.
[[gnu::noinline, gnu::cold]] int32_t Refused() {
  RunStatus& status = DefaultInstance().status;
  StrandStep(status);
  if (!status.overrunReported.exchange(true)) std::fputs(kSkippedStepMessage, stderr);
  return 1;
}

// Claims the default instance's run for initialize or terminate; on refusal
// prints why (call names the export) and holds nothing.
bool ClaimForLifecycle(RunStatus& status, const char* call, int32_t& pending) {
  if (ClaimRun(status, pending)) {
    if (tuningCalls.load() == 0) return true;
    ReleaseRun(status);
  }
  std::fprintf(stderr,
               "%s: another call of this library is under way on another thread (a step, an "
               "initialize, a terminate or a parameter call); nothing was done\n",
               call);
  return false;
}

}  // namespace

SimModel* currentModel = nullptr;
std::atomic<int32_t> tuningCalls{0};

}  // namespace kivra::internal
using namespace kivra::internal;

extern "C" {

KIVRA_EXPORT int32_t gt_sim_initialize(void) {
  Instance& instance = DefaultInstance();
  int32_t pending = 0;
  if (!ClaimForLifecycle(instance.status, "gt_sim_initialize", pending)) return 1;
  RunSettings settings;
  settings.runClaimed = true;
  const RunOutcome started = StartRun(instance, settings);
  switch (started.failure) {
    case RunFailure::kRegistration:
      std::fprintf(stderr, "Error during model registration: %s\n", started.reason);
      ExitWithStatusOne();
    case RunFailure::kTimingEngine:
      std::fprintf(stderr, "Failed to initialize sample time engine: %s\n", started.reason);
      ExitWithStatusOne();
    case RunFailure::kLoggingStart:
      std::fprintf(stderr, "Error starting data logging: %s\n", started.reason);
      ReleaseRun(instance.status);
      return 1;
    default:
      break;
  }
  std::atomic_ref<SimModel*>(currentModel).store(&instance.model, std::memory_order_release);
  std::printf("\n INFO Completed initialization of simulation model. \n");
  ReleaseRun(instance.status);
  return 0;
}

KIVRA_EXPORT int32_t gt_sim_advance(const double* inputs, int32_t inputCount, double* outputs,
                                    int32_t outputCount, double* stepSize) {
  SimModel* const current = CurrentModel();
  if (current == nullptr) {
    std::fprintf(stderr,
                 "gt_sim_advance: no initialized model (gt_sim_initialize has not succeeded); "
                 "nothing computed\n");
    return 1;
  }
  SimModel& model = *current;
  Instance& instance = *model.instance;
  // The counter is raised before any buffer is touched: a call that finds it
  // raised runs alongside another step, an initialize or a terminate (or
  // after a step that never finished) and must leave the buffers alone.
  if (EnterStep(instance.status) != 0) return Refused();
  if (inputs != nullptr) CopyInputsIn(instance.exchange, inputs, inputCount);
  const bool computed = StepHeld(model);
  if (outputs != nullptr) CopyOutputsOut(instance.exchange, outputs, outputCount);
  // Lowered only once the outputs are copied: a step of another thread may
  // then write them.
  if (computed) LeaveStep(instance.status);
  // The model's base step, which is this constant: the record itself may be
  // rebuilt by an initialize on another thread once the step has ended.
  if (stepSize != nullptr) *stepSize = kStepSeconds;
  return computed ? 0 : 1;
}

KIVRA_EXPORT int32_t gt_sim_terminate(void) {
  if (CurrentModel() == nullptr) return 0;
  Instance& instance = DefaultInstance();
  int32_t pending = 0;
  if (!ClaimForLifecycle(instance.status, "gt_sim_terminate", pending)) return 1;
  // Steps refused while the claim holds stay pending for a later terminate.
  const RunOutcome finished = FinishRun(instance, kResultFileName, pending);
  ReleaseRun(instance.status);
  switch (finished.failure) {
    case RunFailure::kLoggingError:
      std::fprintf(stderr, "%s\n", finished.reason);
      ExitWithStatusOne();
    case RunFailure::kErrorStatus:
      std::fprintf(stderr, "ErrorStatus set: \"%s\"\n", finished.reason);
      ExitWithStatusOne();
    case RunFailure::kUnfinishedStep:
      std::fprintf(stderr, "%s: ISR overrun - base sampling rate is too fast\n", kModelName);
      ExitWithStatusOne();
    default:
      break;
  }
  // A result file that could not be written is a failed run, not a clean one.
  return finished.resultWritten ? 0 : 1;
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
