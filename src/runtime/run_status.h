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
  // How many of inStep's raises belong to no call under way: steps refused
  // or skipped, which leave the counter raised for the rest of the run.
  std::atomic<int32_t> stranded{0};
  const char* loggingError = nullptr;
  // An overlapping or skipped step has been reported on standard error.
  std::atomic<bool> overrunReported{false};

  RunStatus() = default;
  RunStatus(const RunStatus& other)
      : inStep(other.inStep.load()),
        stranded(other.stranded.load()),
        loggingError(other.loggingError),
        overrunReported(other.overrunReported.load()) {}
  RunStatus& operator=(const RunStatus& other) {
    inStep.store(other.inStep.load());
    stranded.store(other.stranded.load());
    loggingError = other.loggingError;
    overrunReported.store(other.overrunReported.load());
    return *this;
  }
};

// Added to inStep while a start or finish of the run has it to itself, so
// that a step beginning then is refused as an overlapping call. Negative:
// outside the range of the count, however many raises it holds.
inline constexpr int32_t kRunClaimed = -(1 << 30);

// Raises the counter (saturating: a host that keeps stepping a stalled model
// must not overflow it) and returns its value before.
int32_t EnterStep(RunStatus& status);
// Lowers the counter after a completed step.
inline void LeaveStep(RunStatus& status) { status.inStep.fetch_sub(1); }
// Records that a call which raised the counter leaves it raised: refused,
// or skipped for a pending error.
void StrandStep(RunStatus& status);

// Claims the run when no call is inside a step and no other claim holds;
// pending is then the count of raises stranded by refused or skipped steps
// (0 for a clean run). Steps refused while the claim holds stay stranded
// after it is released.
bool ClaimRun(RunStatus& status, int32_t& pending);
void ReleaseRun(RunStatus& status);

// A new run: forgets stranded raises and the errors of the last run,
// keeping a claim that is held (claimed) through the start.
void ClearRunStatus(RunStatus& status, bool claimed);

}  // namespace kivra::internal
