#include "os/pause.h"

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

void Pause(std::chrono::milliseconds duration) {
  if (const PauseFunction& replacement = CurrentReplacement()) {
    replacement(duration);
    return;
  }
  // libstdc++ sleeps with nanosleep and sleeps on for the time left when a signal interrupts.
  std::this_thread::sleep_for(duration);
}

ScopedPauseReplacement::ScopedPauseReplacement(PauseFunction replacement)
    : previous_(std::exchange(CurrentReplacement(), std::move(replacement))) {}

ScopedPauseReplacement::~ScopedPauseReplacement() { CurrentReplacement() = std::move(previous_); }

}  // namespace os
