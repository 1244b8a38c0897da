/*
 * Routes three signals to one stop flag through a process-wide atomic pointer, which the handler
 * reads. The constructor publishes the flag, then swaps the handlers in and keeps the old ones;
 * the destructor puts those back, then clears the pointer.
 */
#include "os/stop_signals.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/exceptions.h"

namespace os {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The flag of the StopSignals that lives: a handler can be given nothing but its signal.
std::atomic<base::StopFlag*> current_flag{nullptr};

void RequestStop(int) {
  if (base::StopFlag* flag = current_flag.load()) flag->Request();
}

}  // namespace

struct StopSignals::Previous {
  struct sigaction actions[3];
};

void StopSignals::PreviousDeleter::operator()(Previous* previous) const noexcept {
  delete previous;
}

StopSignals::StopSignals(base::StopFlag& flag) : previous_(new Previous{}) {
  // Set before any handler is installed, so that a signal arriving at once finds its flag.
  base::Assert(current_flag.exchange(&flag) == nullptr);  // one at a time
  struct sigaction action {};
  action.sa_handler = RequestStop;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int index = 0; index < 3; ++index) {
    if (sigaction(kStopSignals[index], &action, &previous_->actions[index]) != 0) {
      // Kept now, since the calls below may change errno.
      const int error = errno;
      // Undoes only what was replaced: a failure at index 2 restores 0 and 1.
      for (int back = 0; back < index; ++back)
        sigaction(kStopSignals[back], &previous_->actions[back], nullptr);
      current_flag.store(nullptr);
      throw base::EInOutError(std::string("Cannot catch the stop signals: ") + std::strerror(error),
                              error);
    }
  }
}

StopSignals::~StopSignals() {
  for (int index = 0; index < 3; ++index)
    sigaction(kStopSignals[index], &previous_->actions[index], nullptr);
  current_flag.store(nullptr);
}

}  // namespace os
