// The completion notification: tells the event system that the installer ran for a practice,
// and who ran it when, by running the program that the client INI names for that
// ([ReportEventHandler] Command, machine::Settings::notify_command).
//
// A notification blocks until the program has ended; no child outlives the call, also when it
// throws. Nothing is caught or logged here.
#pragma once

#include <string>

namespace app {

// "Installer run by <user> at <date and time>": the user is the environment variable USERNAME,
// else USER, else LOGNAME (a variable set to "" counts as unset), else the account the process
// runs as; the date and time are os::DateTimeTextNow().
std::string FormatRunMessage();

// Runs `command`, split into words as base::SplitCommandWords splits it (a path with spaces
// quoted; arguments of its own may follow it), its first word the program (looked up in PATH
// when it holds no slash), with two more arguments after its own, the practice code and
// FormatRunMessage(), as an argument vector without a shell, and waits for it. Only exit status
// 0 is success. Throws base::EOleSysError, in the words the event system uses for a handler that
// is not there when there is no program to run:
//   Class not registered (<class ID>): <client_ini> names no [ReportEventHandler] Command
//   Class not registered (<class ID>): the [ReportEventHandler] Command "<command>" cannot be
//     read as a command: a single quote (') is not closed
//   Class not registered (<class ID>): the [ReportEventHandler] Command cannot be started: <why>
//   The report event handler "<command>" exited with status 3
//   The report event handler "<command>" was killed by signal 9
// and with the reason when waiting for the program fails. A blank command is no command.
// `client_ini` only names the file in the first message.
void NotifyRunCompleted(const std::string& command, const std::string& client_ini,
                        const std::string& practice_code);

}  // namespace app
