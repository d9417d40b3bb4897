#include "runtime/run_status.h"

#include <limits>

namespace kivra::internal {

int32_t EnterStep(RunStatus& status) {
  int32_t was = status.inStep.load();
  while (was < std::numeric_limits<int32_t>::max() &&
         !status.inStep.compare_exchange_weak(was, was + 1)) {
  }
  return was;
}

void StrandStep(RunStatus& status) {
  // Saturating as the counter does. Once the counter saturates it never
  // returns to 0, so no step can begin, and a stranded count one above its
  // raises cannot let a claim pass a step under way.
  int32_t was = status.stranded.load();
  while (was < std::numeric_limits<int32_t>::max() &&
         !status.stranded.compare_exchange_weak(was, was + 1)) {
  }
}

bool ClaimRun(RunStatus& status, int32_t& pending) {
  int32_t was = status.inStep.load();
  // A step under way has raised the counter without stranding its raise
  // (a step begins only on a counter at 0), so the count exceeds the
  // stranded raises exactly while a call is inside a step or between its
  // raise and the record that strands it.
  do {
    if (was < 0 || was > status.stranded.load()) return false;
  } while (!status.inStep.compare_exchange_weak(was, was + kRunClaimed));
  pending = was;
  return true;
}

void ReleaseRun(RunStatus& status) { status.inStep.fetch_sub(kRunClaimed); }

void ClearRunStatus(RunStatus& status, bool claimed) {
  if (claimed) {
    // Subtracted rather than stored: a step refused meanwhile on another
    // thread keeps its raise and its record together.
    const int32_t raised = status.inStep.load() - kRunClaimed;
    status.inStep.fetch_sub(raised);
    status.stranded.fetch_sub(raised);
  } else {
    status.inStep.store(0);
    status.stranded.store(0);
  }
  status.loggingError = nullptr;
  status.overrunReported.store(false);
}

}  // namespace kivra::internal
