// The program as a window: the application object, the progress window as its main window, and
// the run started by the window's timer.
#pragma once

#include <string>
#include <vector>

#include "app/window/window_run.h"

namespace app::window {

// Runs the program in window mode with the process's `argc`/`argv` (the Qt application takes
// its own options out of them; the rest are the program's arguments). Returns the process's
// exit status once the window has been closed: 0 when there were no arguments or every
// practice was merged (and notified unless "/S"), 1 when the run raised or a practice failed.
// When nobody would see the window (CheckDisplay, before any Qt object exists), runs console
// mode (app::RunConsoleMode) with all the arguments instead and returns its status; when a
// display could not be opened, a line on stderr first says so:
// "report-rule-installer: Cannot open the display ":5"; running in console mode". A platform
// without a screen (offscreen, minimal) goes to console mode without a word.
int RunWindowMode(int argc, char** argv);

// The run that window mode gives the window for the program's `arguments` (after its own path):
// true without arguments; otherwise the command line's run. When a practice failed, the window
// shows the failures (ShowFailure): "NORTH failed: EOleSysError (...)" for one, or "2 practices
// failed: NORTH, SOUTH" followed by one such line for each, and it stays open until the user
// closes it. With "/C" each practice's check (its changes rule by rule and its summary, as
// console mode prints them) is shown in the window, which then stays open too; the checks follow
// the failures, if any. A stopped run (StoppedText on stderr) closes the window.
WindowRun InstallerInWindow(std::vector<std::string> arguments);

}  // namespace app::window
