// The command line and the run options it gives.
//
// Argument 1 is always the update file, whatever it looks like; the arguments after it are
// switches, read left to right: "/S" (no notification), "/A" (all practices), "/C" (check
// only), and the practice switch, whose second character is P or p and whose code runs from the
// fourth character to the end ("/P:ABC"). Beside them, as a person at a terminal may write
// them: "--no-notify", "--all", "--check" and "--practice=<code>", exactly so. Anything else is
// ignored; the options list it, for whoever shows it. Upper-casing changes the ASCII letters a
// to z only.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace app {

// The run options: what the command line asks of one run. A value that the run is given and
// passes down; nothing changes it once it is parsed.
struct RunOptions {
  std::string update_file;
  bool suppress_notification = false;  // "/S": notify no one
  bool all_practices = false;          // "/A": every practice of the client configuration
  // "/C": read everything as a run would, lock and write nothing, notify no one; only say what
  // would change.
  bool check_only = false;
  std::string practice_code;  // "/P:<code>"; empty when not given
  // The arguments after the update file that are no switch, in order: the run ignores them.
  std::vector<std::string> ignored_arguments;
};

// The run options of `arguments`, the program's arguments after its own path. Empty arguments
// do not count: those behind one move up a place. nullopt when no argument is left.
std::optional<RunOptions> ParseCommandLine(const std::vector<std::string>& arguments);

// Applies one switch to `options`. Returns false, changing nothing, when `argument` is none.
bool ApplySwitch(const std::string& argument, RunOptions& options);

// The exit status of a run without arguments, which prints the usage on stderr and does nothing.
inline constexpr int kUsageExitStatus = 2;

// The usage line, with its line break.
inline constexpr char kUsage[] =
    "usage: report-rule-installer <update file> [/S] [/A] [/C] [/P:<practice code>]\n";

// What the program prints on stdout, instead of running, for `arguments` (its arguments after
// its own path): the usage and the switches for "--help", its name and version for
// "--version", each the only argument and written exactly so; nullopt for anything else, which
// is a run (a file named "--help" among other arguments is an update file like any other).
std::optional<std::string> InformationRequested(const std::vector<std::string>& arguments);

}  // namespace app
