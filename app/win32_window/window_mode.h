// The Windows program as a window: the progress window showing the run of the command line.
#pragma once

#include <string>
#include <vector>

namespace app::win32_window {

// Runs the program's `arguments` (after its own path) in the progress window (app::RunForWindow,
// shown as app::ProgressModel says) and returns the exit status once the window has gone: 0 when
// every practice was merged (and notified unless "/S"), 1 when the run raised or a practice
// failed. When Windows gives no window, says so on stderr ("report-rule-installer: Cannot create
// the window: <reason>; running in console mode") and runs console mode instead.
int RunWindowMode(const std::vector<std::string>& arguments);

}  // namespace app::win32_window
