// The program's error output: lines on stderr that name the program, for whoever runs it from a
// terminal or a script. Writes block on stderr; nothing here throws.
#pragma once

#include <string_view>

namespace os {

// The program's name: the prefix of every line it prints on stderr.
inline constexpr char kProgramName[] = "report-rule-installer";

// Writes "report-rule-installer: <message>" and a line break to stderr in one write, the message
// made base::PrintableText. A write that fails is dropped, since there is nowhere left to report
// it. Never throws.
void PrintError(std::string_view message) noexcept;

}  // namespace os
