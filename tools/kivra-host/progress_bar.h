// A one-line progress display on standard error.
#pragma once

#include <chrono>

namespace kivra::internal::host {

class ProgressBar {
 public:
  ProgressBar(bool enabled, long long totalSteps);

  bool enabled() const { return enabled_; }
  // Redraws at most a few times a second; cheap to call often.
  void Update(long long stepsDone);
  // Clears the line.
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;

  bool enabled_;
  bool drawn_ = false;
  long long totalSteps_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
};

}  // namespace kivra::internal::host
