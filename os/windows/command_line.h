// Command lines for CreateProcess, made from argument vectors so that the child's
// CommandLineToArgvW (or its C run time's, which splits alike) gives each argument back as it
// was. Private to os/windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// `argument` as one word of a command line: as it is when it is not empty and holds no blank
// and no '"'; otherwise between quotes, each '"' after a backslash, and the backslashes that
// come before a '"' (the closing one included) doubled.
std::wstring QuotedArgument(std::wstring_view argument);

// The command line of `argv` (not empty): argv[0] between quotes, which the system reads up to
// the next quote whatever it holds, then the others as QuotedArgument gives them.
std::wstring ProgramCommandLine(const std::vector<std::string>& argv);

// Why cmd.exe cannot hand `argument` to a batch file unchanged (a '"', which it takes for the
// end of a quoted word, a '%', which it reads as a variable, or a line break, which ends its
// command), as a phrase that follows the argument in a message; nullopt when it can.
std::optional<std::string> BatchArgumentRefusal(std::string_view argument);

// `argument`, which BatchArgumentRefusal accepts, as one word of a command line that cmd.exe
// reads: QuotedArgument, and also between quotes when it holds one of cmd's own specials
// (& | < > ^ ( ) , ; = !), which cmd takes as text there and only there. A batch file passes
// its arguments on (%*) with the quotes, so that the program it runs gets them unchanged.
std::wstring QuotedBatchArgument(std::wstring_view argument);

}  // namespace os
