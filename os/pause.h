// Pausing the calling thread. The lock protocol waits in steps of 500 ms; tests put a function
// of their own in place of the real wait to count the pauses and shorten them.
#pragma once

#include <chrono>
#include <functional>

namespace os {

// Blocks the calling thread for `duration` (or does what the current replacement does).
void Pause(std::chrono::milliseconds duration);

using PauseFunction = std::function<void(std::chrono::milliseconds)>;

// Puts `replacement` in the place of the real wait for as long as it lives. One thread only.
class ScopedPauseReplacement {
 public:
  explicit ScopedPauseReplacement(PauseFunction replacement);
  ScopedPauseReplacement(const ScopedPauseReplacement&) = delete;
  ScopedPauseReplacement& operator=(const ScopedPauseReplacement&) = delete;
  ~ScopedPauseReplacement();

 private:
  PauseFunction previous_;
};

}  // namespace os
