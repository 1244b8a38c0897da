// The window module's one entry, looked up by name when the program loads the module.
#pragma once

// The file name of the module, beside the program's executable or, installed, in
// ../lib/report-rule-installer from its folder (app/main.cc).
inline constexpr char kWindowModuleFileName[] = "report-rule-installer-window.so";
// The name of the entry below.
inline constexpr char kWindowModuleEntry[] = "RriRunWindowMode";

// app::window::RunWindowMode with the process's arguments: the window, the run, and the exit
// status; or console mode when nobody would see the window. Exceptions do not leave it: each
// mode reports them (logging::ReportEscapedException).
extern "C" int RriRunWindowMode(int argc, char** argv);
using WindowModeEntry = int (*)(int argc, char** argv);
