// Ctrl-C (SIGINT), SIGTERM and SIGHUP, and on Windows Ctrl-C, Ctrl-Break and the closing of the
// console, as a request to stop the run rather than the end of the process: while a StopSignals
// lives, each of them requests a stop on its flag, so the run ends at its next safe point, frees
// its lock and says what it did. Their previous handlers come back when it goes.
//
// On POSIX systems the handlers restart interrupted system calls (SA_RESTART): whatever blocks
// goes on, and the run sees the request the next time it looks. On Windows the handler runs on
// a thread of its own; for the closing of the console, after which the system ends the process
// once the handler returns (and five seconds after the close at the latest), it waits up to four
// seconds for this object to go, so that the run can end first. A Windows process's StopSignals
// also watches its stop event (ChildProcess::Signal's way to a child out of reach of console
// events), and a Ctrl-C that the process was started to ignore stays ignored. One StopSignals at a
// time per process, made and destroyed on the main thread. Construction throws base::EInOutError
// when a handler cannot be installed.
#pragma once

#include <memory>

#include "base/stop_flag.h"

namespace os {

class StopSignals {
 public:
  // `flag` must outlive this object.
  explicit StopSignals(base::StopFlag& flag);
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();

 private:
  // What each platform's stop_signals.cc put in place and puts back: the previous handlers.
  struct Previous;
  struct PreviousDeleter {
    void operator()(Previous* previous) const noexcept;
  };
  std::unique_ptr<Previous, PreviousDeleter> previous_;
};

}  // namespace os
