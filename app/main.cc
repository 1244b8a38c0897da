// The program's entry: window mode where a window system is at hand and the build has a window
// module (RRI_WINDOW_MODULE), or, in the Windows build (RRI_WIN32_WINDOW), when nobody reads the
// program's stderr (it did not start from a console, and no stderr was given it); console mode
// elsewhere. The log's minimum level is Error from the
// start; each mode reports an exception that escapes its run with
// logging::ReportEscapedException.
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/console_mode.h"
#include "app/window/window_module.h"
#include "os/console.h"
#include "os/error_output.h"
#include "os/file_system.h"
#include "os/loadable_module.h"
#include "os/path.h"
#include "os/process.h"
#include "xml/document.h"

#ifdef RRI_WIN32_WINDOW
#include "app/win32_window/window_mode.h"
#endif

namespace {

#ifdef RRI_WINDOW_MODULE
constexpr bool kHasWindowModule = true;
#else
constexpr bool kHasWindowModule = false;
#endif

// Window mode on Windows: the Win32 progress window.
int RunWin32WindowMode(const std::vector<std::string>& arguments) {
#ifdef RRI_WIN32_WINDOW
  return app::win32_window::RunWindowMode(arguments);
#else
  return app::RunConsoleMode(arguments);
#endif
}

#ifdef RRI_WIN32_WINDOW
constexpr bool kHasWin32Window = true;
#else
constexpr bool kHasWin32Window = false;
#endif

// A window system is named: an X or Wayland display, or a Qt platform chosen by hand. A
// variable set to the empty text counts as unset. Whether anybody would see a window there (the
// display opens, the platform has a screen) only the window module can find out; it runs console
// mode itself when not.
bool WindowSystemAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    if (!os::EnvironmentVariable(name).value_or("").empty()) return true;
  }
  return false;
}

// The window module's file: beside the executable, as the build leaves it, or where an install
// puts it, <prefix>/lib/report-rule-installer beside <prefix>/bin. Both are taken from the
// executable's own path, so an install that is moved elsewhere still finds its module. When
// neither file is there, the one beside the executable, whose load then says why it failed.
std::string WindowModulePath() {
  const std::string executable = os::ExecutablePath();
  const std::string_view folder = os::FolderOf(executable);
  const std::string beside = os::JoinPath(folder, kWindowModuleFileName);
  const std::string installed =
      os::JoinPath(os::JoinPath(os::JoinPath(os::FolderOf(folder), "lib"), "report-rule-installer"),
                   kWindowModuleFileName);
  return !os::FileExists(beside) && os::FileExists(installed) ? installed : beside;
}

// Window mode, from the window module; nullopt when the module cannot be loaded (it says why on
// stderr), so that the run goes on in console mode.
std::optional<int> RunWindowMode(int argc, char** argv) {
  std::unique_ptr<os::LoadableModule> module;
  WindowModeEntry entry = nullptr;
  try {
    module = std::make_unique<os::LoadableModule>(WindowModulePath());
    entry = module->Symbol<WindowModeEntry>(kWindowModuleEntry);
  } catch (const std::exception& e) {
    os::PrintError(std::string(e.what()) + "; running in console mode");
    return std::nullopt;
  }
  // Qt's objects of static lifetime in the module end with the process, not before.
  module->KeepLoaded();
  return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  // Before the streams are set up, which look at what the console joined gives them.
  const bool stderr_is_read = os::JoinCallersConsole();
  const os::ConsoleStreams console;
  const std::vector<std::string> arguments = os::CommandLineArguments(argc, argv);
  if (std::optional<std::string> information = app::InformationRequested(arguments)) {
    std::cout << *information << std::flush;
    return std::cout ? 0 : 1;
  }
  // Without arguments there is nothing to run, and no window to show for it.
  const std::optional<app::RunOptions> options = app::ParseCommandLine(arguments);
  if (!options) return app::RunConsoleMode(arguments);
  // A mistyped long option would otherwise run as if it were not there: nothing is read or
  // written, in either mode, until the command line says what it means.
  if (!options->unknown_options.empty()) {
    for (const std::string& message : app::UnknownOptionMessages(*options)) {
      os::PrintError(message);
    }
    std::cerr << app::kUsage << std::flush;
    return app::kUsageExitStatus;
  }
  // Before any document exists: a large shared document is then read, parsed and written in
  // huge pages.
  xml::UseLargeMemory();
  // Started from Explorer, a shortcut or a setup, the program has no console to write to: the
  // window shows the run instead.
  if (kHasWin32Window && !stderr_is_read) return RunWin32WindowMode(arguments);
  if (kHasWindowModule && WindowSystemAvailable()) {
    if (std::optional<int> status = RunWindowMode(argc, argv)) return *status;
  }
  return app::RunConsoleMode(arguments);
}
