#include "app/window/window_run.h"

#include <QApplication>

#include "app/window/progress_window.h"
#include "app/window/window_progress.h"

namespace app::window {

int RunInWindow(const WindowRun& run) {
  ProgressWindow window;
  WindowProgress progress(window);
  bool succeeded = false;
  window.SetRunAction([&] { succeeded = run(window, progress); });
  window.show();
  // The window ends the loop when it closes, also when the close came in while the run let
  // events through: the loop stops only once the tick that runs the run has returned to it.
  QApplication::exec();
  return succeeded ? 0 : 1;
}

}  // namespace app::window
