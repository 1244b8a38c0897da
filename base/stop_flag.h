// A request to stop a run, made by whoever may end it early (a signal, the window's close
// button) and seen by the run between its steps, where stopping leaves nothing half done.
//
// The flag is handed to the run and to what it waits on; nothing finds it by name. Making the
// request is lock-free and async-signal-safe, so a signal handler may make it; it is never taken
// back. Nothing here blocks or throws.
#pragma once

#include <atomic>

#include "base/exceptions.h"

namespace base {

class StopFlag {
 public:
  StopFlag() = default;
  StopFlag(const StopFlag&) = delete;
  StopFlag& operator=(const StopFlag&) = delete;

  void Request() noexcept { requested_.store(true, std::memory_order_relaxed); }
  bool Requested() const noexcept { return requested_.load(std::memory_order_relaxed); }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free);
  std::atomic<bool> requested_{false};
};

// A step given up because a stop was requested before it changed anything.
class EStopped : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EStopped"; }
};

// Throws EStopped with `message` when `stop` is set and a stop was requested.
inline void ThrowIfStopped(const StopFlag* stop, const char* message) {
  if (stop != nullptr && stop->Requested()) throw EStopped(message);
}

}  // namespace base
