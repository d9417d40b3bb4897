// Run state of one instance: the in-step counter that detects overlapping or
// unfinished steps, and the logging error of the last step.
#pragma once

#include <atomic>
#include <cstdint>

namespace kivra::internal {

struct RunStatus {
  // Raised when a step begins and lowered when it completes; a step that
  // begins while it is raised is not computed. Atomic so that an overlapping
  // call from another thread is detected before it touches any buffer.
  std::atomic<int32_t> inStep{0};
  const char* loggingError = nullptr;
  // An overlapping or skipped step has been reported on standard error.
  std::atomic<bool> overrunReported{false};

  RunStatus() = default;
  RunStatus(const RunStatus& other)
      : inStep(other.inStep.load()),
        loggingError(other.loggingError),
        overrunReported(other.overrunReported.load()) {}
  RunStatus& operator=(const RunStatus& other) {
    inStep.store(other.inStep.load());
    loggingError = other.loggingError;
    overrunReported.store(other.overrunReported.load());
    return *this;
  }
};

// Raises the counter (saturating: a host that keeps stepping a stalled model
// must not overflow it) and returns its value before.
int32_t EnterStep(RunStatus& status);
// Lowers the counter after a completed step.
void LeaveStep(RunStatus& status);


}  // namespace kivra::internal