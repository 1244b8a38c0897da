// The program's entry: window mode where a window system is at hand, console mode elsewhere.
// By the time this body runs the support library has started: the log's minimum level is Error
// and support::ExceptionHandler exists. Each mode installs it as the application's exception
// handler as its start-up allows.
#include <string>
#include <vector>

#include "app/console_mode.h"
#include "app/window/window_mode.h"
#include "platform/large_memory.h"
#include "platform/process.h"

namespace {

// A window can be shown: an X or Wayland display, or a Qt platform chosen by hand (such as
// "offscreen"). A variable set to the empty text counts as unset.
bool WindowSystemAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    if (!platform::EnvironmentVariable(name).value_or("").empty()) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any document exists: a large shared document is then read, parsed and written in
  // huge pages.
  platform::UseLargeMemoryForXml();
  if (WindowSystemAvailable()) return app::RunWindowMode(argc, argv);
  return app::RunConsoleMode(std::vector<std::string>(argv + 1, argv + argc));
}
