/*
 * Draws a status line on standard error and overwrites it in place by starting each redraw with a
 * carriage return. Update limits its own rate by the steady clock and remembers the widest line
 * drawn, which later redraws and Finish use to blank out leftovers.
 */
#include "progress_bar.h"

#include <cstdio>
#include <string>

#include "drive/signals.h"

namespace kivra::internal::host {

namespace {
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
constexpr int kBarWidth = 30;
constexpr std::size_t kLabelWidth = 48;
// What a line without a label may take, cleared at the end.
constexpr std::size_t kPlainWidth = kBarWidth + 50;
}  // namespace

ProgressBar::ProgressBar(bool enabled, long long totalSteps)
    : enabled_(enabled), totalSteps_(totalSteps), start_(Clock::now()), lastDraw_(start_) {}

void ProgressBar::Update(long long stepsDone, std::string_view label) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  // lastDraw_ starts at construction time, so a run shorter than 250 ms draws nothing and Finish
  // then prints nothing.
  if (now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = seconds > 0.0 ? static_cast<double>(stepsDone) / seconds : 0.0;
  const double modelSeconds = static_cast<double>(stepsDone) * kStepSeconds;
  char text[160];
  if (totalSteps_ > 0) {
    const double fraction = static_cast<double>(stepsDone) / static_cast<double>(totalSteps_);
    char bar[kBarWidth + 1];
    // Rounds down: 15 of 60 steps gives 0.25 * 30 = 7.5, so 7 marks. The loop stops at kBarWidth,
    // so a fraction above 1 just fills the bar.
    const int filled = static_cast<int>(fraction * kBarWidth);
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    std::snprintf(text, sizeof text, "[%s] %5.1f %%  t = %.1f s", bar, 100.0 * fraction,
                  modelSeconds);
  } else {
    std::snprintf(text, sizeof text, "t = %.1f s", modelSeconds);
  }
  std::string line = text;
  if (!label.empty()) {
    line += "  ";
    if (label.size() > kLabelWidth) {
      line.append(label.substr(0, kLabelWidth - 3));
      line += "...";
    } else {
      line.append(label);
    }
  }
  std::snprintf(text, sizeof text, "  %.3g steps/s ", rate);
  line += text;
  // Spaces over what a longer line before left.
  const std::size_t width = line.size();
  // After a 70-character line, one of 60 gets 10 spaces; drawnWidth_ only grows, so the padding
  // covers the widest line so far.
  if (width < drawnWidth_) line.append(drawnWidth_ - width, ' ');
  if (width > drawnWidth_) drawnWidth_ = width;
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Finish() {
  if (!drawn_) return;
  const int width = static_cast<int>(drawnWidth_ > kPlainWidth ? drawnWidth_ : kPlainWidth);
  // Prints an empty string padded to width, then returns the cursor to the start for whatever is
  // printed next.
  std::fprintf(stderr, "\r%*s\r", width, "");
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace kivra::internal::host
