#include "app/window/window_run.h"

#include <QApplication>

#include "app/window/form3.h"
#include "app/window/window_progress.h"

namespace app {

int RunInWindow(const WindowRun& run) {
  TForm3 form;
  WindowProgress progress(form);
  bool succeeded = false;
  form.SetRunAction([&] { succeeded = run(progress); });
  form.show();
  // The window ends the loop when it closes, also when the close came in while the run let
  // events through: the loop stops only once the tick that runs the run has returned to it.
  QApplication::exec();
  return succeeded ? 0 : 1;
}

}  // namespace app
