// Pausing the calling thread. The lock protocol waits in steps of 500 ms; tests put a function
// of their own in place of the real wait to count the pauses and shorten them.
#pragma once

#include <chrono>
#include <functional>

#include "base/stop_flag.h"

namespace os {

// Blocks the calling thread for `duration` (or does what the current replacement does). With a
// `stop`, the real wait ends within 100 ms of a request to stop; a replacement is called with
// the whole `duration` all the same.
void Pause(std::chrono::milliseconds duration, const base::StopFlag* stop = nullptr);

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
