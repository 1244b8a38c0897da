// The progress window of the Windows program: a plain Win32 tool window with a common-controls
// progress bar and a label, which shows what app::ProgressModel and app::RunForWindow say, as the
// Qt window does on Linux. The run works on a thread of its own; the window's thread learns of
// its progress and its end only through messages posted to the window, each of which tells it
// to take the latest state from a mailbox that the two threads share (so that a run of many
// steps cannot fill the window's message queue). Closed while the run works, the window asks
// the run to stop and stays until the run has ended; after a run with an answer to be read (a
// failure, a check) it stays open until the user closes it; otherwise it closes by itself.
//
// Per-monitor DPI aware: laid out for 96 pixels per inch and scaled to the monitor's, again when
// it moves to another. Made, run and destroyed on one thread.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "app/progress.h"
#include "app/window_view.h"
#include "base/stop_flag.h"

namespace app::win32_window {

// What the window runs, on the run's thread: the answer of the run, told of its progress through
// `progress` and stopped through `stop`. What it throws is reported
// (logging::ReportEscapedException) and shown as a failure with the exception's message.
using WindowRun = std::function<WindowAnswer(Progress& progress, base::StopFlag& stop)>;

class ProgressWindow {
 public:
  // Creates the window, hidden. Throws std::runtime_error "Cannot create the window: <reason>"
  // when Windows refuses it (no desktop to show it on).
  ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;
  ~ProgressWindow();

  // Shows the window, starts `run` on a thread of its own and handles the window's messages until
  // the window is gone; the run's thread has ended when this returns. Returns the exit status: 0
  // when the run's answer says it succeeded, 1 otherwise (and when it threw). Once only.
  int Run(const WindowRun& run);

 private:
  struct State;
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

  std::unique_ptr<State> state_;
};

}  // namespace app::win32_window
