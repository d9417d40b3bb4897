#include "progress_bar.h"

#include <cstdio>

#include "drive/signals.h"

namespace kivra::internal::host {

namespace {
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
constexpr int kBarWidth = 30;
}  // namespace

ProgressBar::ProgressBar(bool enabled, long long totalSteps)
    : enabled_(enabled), totalSteps_(totalSteps), start_(Clock::now()), lastDraw_(start_) {}

void ProgressBar::Update(long long stepsDone) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  const double fraction =
      totalSteps_ > 0 ? static_cast<double>(stepsDone) / static_cast<double>(totalSteps_) : 1.0;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = seconds > 0.0 ? static_cast<double>(stepsDone) / seconds : 0.0;
  char bar[kBarWidth + 1];
  const int filled = static_cast<int>(fraction * kBarWidth);
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  std::fprintf(stderr, "\r[%s] %5.1f %%  t = %.1f s  %.3g steps/s ", bar, 100.0 * fraction,
               static_cast<double>(stepsDone) * kStepSeconds, rate);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Finish() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r%*s\r", kBarWidth + 50, "");
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace kivra::internal::host
