// One run shown in the progress window: the window is the application's main window, its
// timer starts the run once the event loop is running, and the event loop ends when the
// window closes.
#pragma once

#include <functional>

#include "app/progress.h"
#include "app/window/progress_window.h"

namespace app::window {

// What the window runs: true when the run succeeded. It runs on the main thread inside the
// timer's tick, is given the window it runs in (to show its answer there, say) and may let the
// window handle its events through `progress`.
using WindowRun = std::function<bool(ProgressWindow& window, Progress& progress)>;

// Creates the progress window (owned here), shows it and runs the application's event loop until
// the window closes. The first tick of the window's timer runs `run` with the window and its
// progress bar:
// - when `run` returns, the window closes and the loop ends, unless `run` showed a result or a
//   failure in it (ShowResult, ShowFailure): it then stays open until the user closes it;
// - when `run` throws, the application reports the exception (Application::notify) and the
//   window stays open (the timer stays off) until the user closes it;
// - when the window is closed while `run` works (its close button, handled while the run lets
//   events through), `run` goes on to its end and the loop ends after it.
// Needs an Application (application.h), which reports what `run` throws. Blocks until the loop
// ends; the window is gone when this returns. Returns the exit status: 0 when `run` returned
// true, 1 when it returned false, threw, or never started because the window closed before the
// timer's first tick.
int RunInWindow(const WindowRun& run);

}  // namespace app::window
