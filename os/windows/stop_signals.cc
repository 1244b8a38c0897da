#include "os/stop_signals.h"

#include <windows.h>

#include <atomic>
#include <thread>

#include "base/exceptions.h"
#include "stop_event.h"
#include "wide.h"

namespace os {
namespace {

// How long a closing console waits for the run to end: the system ends the process when the
// handler returns, and by itself five seconds after the close.
constexpr DWORD kCloseWaitMs = 4000;

// The flag of the StopSignals that lives: a handler is given nothing but the console event.
std::atomic<base::StopFlag*> current_flag{nullptr};

// Set while no StopSignals lives. One event for the life of the process, so that a handler
// still waiting on it never waits on a closed handle.
HANDLE RunEnded() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
  return event;
}

void RequestStop() {
  if (base::StopFlag* flag = current_flag.load()) flag->Request();
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      break;
    default:
      return FALSE;  // the next handler's, and at last the system's
  }
  RequestStop();
  // The handler runs on a thread of its own, so the run goes on meanwhile to its next safe
  // point, frees its lock and says what it did; then the process may end.
  if (event == CTRL_CLOSE_EVENT) {
    if (HANDLE ended = RunEnded()) ::WaitForSingleObject(ended, kCloseWaitMs);
  }
  return TRUE;
}

[[noreturn]] void ThrowCannotCatch(DWORD error) {
  throw base::EInOutError("Cannot catch the stop signals: " + SystemErrorText(error),
                          ErrnoOf(error));
}

}  // namespace

// Windows keeps a list of console handlers, the newest asked first: taking ours out of it puts
// back what was there. Beside it, a thread waits for the process's stop event.
struct StopSignals::Previous {
  HANDLE stop_event = nullptr;
  HANDLE quit = nullptr;
  std::thread watcher;
};

void StopSignals::PreviousDeleter::operator()(Previous* previous) const noexcept {
  if (previous->watcher.joinable()) {
    ::SetEvent(previous->quit);
    previous->watcher.join();
  }
  if (previous->stop_event != nullptr) ::CloseHandle(previous->stop_event);
  if (previous->quit != nullptr) ::CloseHandle(previous->quit);
  delete previous;
}

StopSignals::StopSignals(base::StopFlag& flag) : previous_(new Previous{}) {
  base::Assert(current_flag.exchange(&flag) == nullptr);  // one at a time
  Previous& previous = *previous_;
  // Auto-reset: each time it is set is one request.
  previous.stop_event =
      ::CreateEventW(nullptr, FALSE, FALSE, StopEventName(::GetCurrentProcessId()).c_str());
  previous.quit = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE ended = RunEnded();
  if (previous.stop_event == nullptr || previous.quit == nullptr || ended == nullptr ||
      !::ResetEvent(ended) || !::SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
    const DWORD error = ::GetLastError();
    current_flag.store(nullptr);
    ThrowCannotCatch(error);
  }
  previous.watcher = std::thread([stop = previous.stop_event, quit = previous.quit] {
    const HANDLE events[] = {stop, quit};
    while (::WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) RequestStop();
  });
}

StopSignals::~StopSignals() {
  ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  current_flag.store(nullptr);
  ::SetEvent(RunEnded());
}

}  // namespace os
