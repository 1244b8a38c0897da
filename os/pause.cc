#include "os/pause.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace os {
namespace {

// The replacement in force; empty when Pause really waits.
PauseFunction& CurrentReplacement() {
  static PauseFunction replacement;
  return replacement;
}

}  // namespace

void Pause(std::chrono::milliseconds duration, const base::StopFlag* stop) {
  if (const PauseFunction& replacement = CurrentReplacement()) {
    replacement(duration);
    return;
  }
  // libstdc++ sleeps with nanosleep and sleeps on for the time left when a signal interrupts; so
  // a stop is looked for between short sleeps.
  constexpr std::chrono::milliseconds kSlice{100};
  const auto until = std::chrono::steady_clock::now() + duration;
  for (auto now = std::chrono::steady_clock::now(); now < until;
       now = std::chrono::steady_clock::now()) {
    if (stop != nullptr && stop->Requested()) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, kSlice));
  }
}

ScopedPauseReplacement::ScopedPauseReplacement(PauseFunction replacement)
    : previous_(std::exchange(CurrentReplacement(), std::move(replacement))) {}

ScopedPauseReplacement::~ScopedPauseReplacement() { CurrentReplacement() = std::move(previous_); }

}  // namespace os
