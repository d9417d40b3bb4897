// A one-line progress display on standard error.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace kivra::internal::host {

class ProgressBar {
 public:
  // totalSteps 0: a run of unknown length (model time alone, no bar).
  ProgressBar(bool enabled, long long totalSteps);

  bool enabled() const { return enabled_; }
  // Redraws at most a few times a second; cheap to call often. label, when
  // given, follows the model time (e.g. the step under way).
  void Update(long long stepsDone, std::string_view label = {});
  // Clears the line.
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;

  bool enabled_;
  bool drawn_ = false;
  long long totalSteps_;
  std::size_t drawnWidth_ = 0;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
};

}  // namespace kivra::internal::host
