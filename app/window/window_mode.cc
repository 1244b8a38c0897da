#include "app/window/window_mode.h"

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_driver.h"
#include "app/window/application.h"
#include "app/window/window_run.h"
#include "support/exception_handler.h"

namespace app {

int RunWindowMode(int argc, char** argv) {
  Application application(argc, argv);
  // Before the window exists, so that nothing it does can throw past the handler.
  support::InstallExceptionHandler();
  // What Qt left of argv, byte for byte: QCoreApplication::arguments() would decode it, and
  // a file name need not be valid UTF-8. An empty argv (argc 0) holds not even the path.
  const std::vector<std::string> arguments(argc > 0 ? argv + 1 : argv, argv + argc);
  return RunInWindow([&arguments](Progress& progress) {
    return !ParseCommandLine(arguments) || RunInstaller(progress);
  });
}

}  // namespace app
