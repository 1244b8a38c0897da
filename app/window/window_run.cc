#include "app/window/window_run.h"

#include <QApplication>

#include "app/window/progress_window.h"
#include "app/window/window_progress.h"
#include "os/stop_signals.h"

namespace app::window {

int RunInWindow(const WindowRun& run) {
  ProgressWindow window;
  WindowProgress progress(window);
  bool succeeded = false;
  window.SetRunAction([&] { succeeded = run(window, progress); });
  window.show();
  // A signal stops the run as a close of the window does.
  const os::StopSignals stop_signals(window.stop());
  // The window ends the loop when it closes, also when the close came in while the run let
  // events through: the loop stops only once the tick that runs the run has returned to it.
  QApplication::exec();
  return succeeded ? 0 : 1;
}

}  // namespace app::window
