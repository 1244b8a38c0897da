#include "app/window/window_mode.h"

#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "app/console_mode.h"
#include "app/window/application.h"
#include "app/window/display_check.h"
#include "app/window/progress_window.h"
#include "app/window/window_run.h"
#include "app/window_view.h"
#include "os/error_output.h"

namespace app::window {

int RunWindowMode(int argc, char** argv) {
  // The arguments after the path, byte for byte (QCoreApplication::arguments() would decode
  // them, and a file name need not be valid UTF-8): Qt's options among them until the
  // application object takes those out. An empty argv (argc 0) holds not even the path.
  const auto arguments = [&argc, argv] {
    return std::vector<std::string>(argc > 0 ? argv + 1 : argv, argv + argc);
  };
  DisplayCheck display = CheckDisplay(arguments());
  if (!display.visible) {
    if (!display.problem.empty()) os::PrintError(display.problem + "; running in console mode");
    return RunConsoleMode(WithoutDisplayOptions(arguments()));
  }
  Application application(argc, argv);
  display.x_connection.reset();  // Qt is connected now
  return RunInWindow(InstallerInWindow(arguments()));
}

WindowRun InstallerInWindow(std::vector<std::string> arguments) {
  return [arguments = std::move(arguments)](ProgressWindow& window, Progress& progress) {
    const WindowAnswer answer = RunForWindow(arguments, progress, &window.stop());
    if (answer.kind == WindowAnswer::Kind::kFailure) {
      window.ShowFailure(QString::fromStdString(answer.text));
    } else if (answer.kind == WindowAnswer::Kind::kResult) {
      window.ShowResult(QString::fromStdString(answer.text));
    }
    return answer.succeeded;
  };
}

}  // namespace app::window
