// Facts about the running process: where its executable lies, what its environment holds, the
// name of the computer it runs on and whether a descriptor is a terminal; and setting its
// environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace os {

// The program's arguments, its own name left out, as UTF-8: argv[1...] on POSIX systems; on
// Windows the process's command line (GetCommandLineW) split as CommandLineToArgvW splits it,
// whatever `argv` holds in the ANSI code page.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// The full path of the running executable, links resolved (read from /proc/self/exe; on
// Windows GetModuleFileNameW, of any length). Throws EInOutError when the system does not give
// it.
std::string ExecutablePath();

// The value of the environment variable `name`; nullopt when it is not set (a variable set to
// the empty text gives ""). This is the program's one reader of the environment. On Windows it
// reads the process's block (GetEnvironmentVariableW), which children inherit.
std::optional<std::string> EnvironmentVariable(const std::string& name);

// Sets the environment variable `name` to `value`, or unsets it when `value` is nullopt. The
// program's one writer of the environment; not safe while other threads read it. Throws
// EInOutError when the system refuses (an empty name, or one that holds '='). On Windows it
// writes the process's block and the C run time's copy, which cannot hold an empty value (a
// variable set to "" is not in that copy).
void SetEnvironmentVariable(const std::string& name, const std::optional<std::string>& value);

// This computer's name: the host name (gethostname); on Windows the environment's ComputerName,
// else GetComputerNameExW's NetBIOS name. Throws EInOutError when the system does not give it.
std::string HostName();

// The name of the account the process runs as (its effective user, from the user database);
// the user id in decimal when the database has no entry for it. On Windows the environment's
// USERNAME, else GetUserNameW ("" when even that fails). Never throws for a missing entry.
std::string AccountName();

// The name of the group `group_id` in the group database; nullopt when it has none, and always
// on Windows, whose files have no such group. Never throws.
std::optional<std::string> GroupName(unsigned group_id);

// Whether the process counts as a member of the group `group_id` for file access: its effective
// group or one of its supplementary groups (as the kernel holds them now: a user added to a
// group since logging in is not a member until the next login); never on Windows. Never
// throws.
bool IsInGroup(unsigned group_id);

// True when the open descriptor `fd` is a terminal (isatty; on Windows, where only stdin, stdout
// and stderr are asked about, a console); false for a file, a pipe or a descriptor that is not
// open. Never throws.
bool IsTerminal(int fd);

}  // namespace os
