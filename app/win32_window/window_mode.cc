/*
 * Runs the command line in the progress window, or in console mode when the window cannot be
 * created.
 */
#include "app/win32_window/window_mode.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/console_mode.h"
#include "app/win32_window/progress_window.h"
#include "app/window_view.h"
#include "os/error_output.h"

namespace app::win32_window {

int RunWindowMode(const std::vector<std::string>& arguments) {
  std::optional<ProgressWindow> window;
  try {
    // Only construction is tried here: an exception out of Run must not start the work again in
    // console mode.
    window.emplace();
  } catch (const std::runtime_error& e) {
    os::PrintError(std::string(e.what()) + "; running in console mode");
    return RunConsoleMode(arguments);
  }
  return window->Run([&arguments](Progress& progress, base::StopFlag& stop) {
    return RunForWindow(arguments, progress, &stop);
  });
}

}  // namespace app::win32_window
