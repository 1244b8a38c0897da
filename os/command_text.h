// A command written in a setting (the report event handler's), read as the platform's
// administrators write one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace os {

// The argument vector that `command` names, for ChildProcess::Start: split as a POSIX shell
// splits a simple command, without expansions (base::SplitCommandWords), on POSIX systems; as
// Windows programs split a command line (base::SplitWindowsCommandLine), so that
// "C:\Program Files\..." needs no doubled backslashes, on Windows. Throws EConvertError saying
// why when the text cannot be read as a command (an unclosed quote, on POSIX systems).
std::vector<std::string> SplitCommand(std::string_view command);

}  // namespace os
