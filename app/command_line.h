// The command line and the run options it gives.
//
// Argument 1 is always the update file, whatever it looks like; the arguments after it are
// switches, read left to right: "/S" (no notification), "/A" (all practices), "/C" (check
// only), and the practice switch, whose second character is P or p and whose code runs from the
// fourth character to the end ("/P:ABC"). Beside them, as a person at a terminal may write
// them: "--no-notify", "--all", "--check" and "--practice=<code>", exactly so. Any other argument
// that starts with "--" is an unknown option, which refuses the whole run (a typo of a long option
// must not run as if it were not there), unless it is one of Qt's own options written with two
// dashes ("--platform", "--display"), which window mode leaves to Qt. Anything else is ignored, as
// the grammar has always had it; the options list it, with a hint where one fits, for whoever shows
// it. Upper-casing changes the ASCII letters a to z only.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace app {

// An argument that is no switch, and a hint at what it may have meant.
struct NotedArgument {
  std::string text;
  // What follows the argument's name on the line that names it, or "" when no hint fits. For an
  // ignored "/all", ": did you mean /A?"; for an ignored "SOUTH" after "/P", " after /P: a
  // practice is given as /P:SOUTH"; for an unknown "--chek", "; did you mean --check?".
  std::string hint;

  bool operator==(const NotedArgument&) const = default;
};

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
  std::vector<NotedArgument> ignored_arguments;
  // The arguments after the update file that start with "--" and are no long option (nor Qt's),
  // in order:
  // the run must not go on with them (UnknownOptionMessages). Each hint names the nearest long
  // option (by edit distance in any letter case, or one that the argument begins), or lists the
  // long options when none is near.
  std::vector<NotedArgument> unknown_options;
};

// The run options of `arguments`, the program's arguments after its own path. Empty arguments
// do not count: those behind one move up a place. nullopt when no argument is left.
std::optional<RunOptions> ParseCommandLine(const std::vector<std::string>& arguments);

// Applies one switch to `options`. Returns false, changing nothing, when `argument` is none.
bool ApplySwitch(const std::string& argument, RunOptions& options);

// The exit status of a command line that cannot run (no arguments, an unknown option), which
// prints the usage on stderr and does nothing.
inline constexpr int kUsageExitStatus = 2;

// One message for each of the options' unknown_options, naming it (bounded as base::BoundedQuote
// bounds it) with its hint: "unknown option "--chek"; did you mean --check?".
std::vector<std::string> UnknownOptionMessages(const RunOptions& options);

// The line that names one of the options' ignored_arguments, with its hint:
// "Ignored argument "/all": did you mean /A?".
std::string IgnoredArgumentMessage(const NotedArgument& ignored);

// The usage line, with its line break.
inline constexpr char kUsage[] =
    "usage: report-rule-installer <update file> [/S] [/A] [/C] [/P:<practice code>]\n";

// What the program prints on stdout, instead of running, for `arguments` (its arguments after
// its own path): the usage and the switches for "--help" or "-h", its name and version for
// "--version" or "-V", each the only argument and written exactly so; nullopt for anything else,
// which is a run (a file named "--help" among other arguments is an update file like any other).
std::optional<std::string> InformationRequested(const std::vector<std::string>& arguments);

}  // namespace app
