/*
 * Builds command lines whose words survive being split again by the child. Ordinary programs get
 * theirs whole from ProgramCommandLine; for a batch file, BatchArgumentRefusal is asked first and
 * QuotedBatchArgument then makes each word. Both ways share the escaping in Quoted.
 */
#include "command_line.h"

#include "wide.h"

namespace os {
namespace {

std::wstring Quoted(std::wstring_view argument) {
  std::wstring quoted = L"\"";
  // Backslashes read but not yet written, as their number depends on what follows: one before a
  // quote becomes three, one before a letter stays one.
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are plain text but before a quote, where each pair stands for one.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote comes next, so a trailing run is doubled to keep that quote from being
  // escaped.
  quoted.append(2 * backslashes, L'\\');
  quoted += L'"';
  return quoted;
}

}  // namespace

std::wstring QuotedArgument(std::wstring_view argument) {
  // An empty argument needs quotes, or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  return Quoted(argument);
}

std::wstring ProgramCommandLine(const std::vector<std::string>& argv) {
  std::wstring line = L"\"" + Widen(argv[0]) + L"\"";
  for (std::size_t index = 1; index < argv.size(); ++index) {
    line += L' ';
    line += QuotedArgument(Widen(argv[index]));
  }
  return line;
}

std::optional<std::string> BatchArgumentRefusal(std::string_view argument) {
  for (char c : argument) {
    switch (c) {
      case '"':
        return "holds '\"', which cmd.exe takes for the end of a quoted word";
      case '%':
        return "holds '%', which cmd.exe reads as the start of a variable";
      case '\r':
      case '\n':
        return "holds a line break, which ends the command of cmd.exe";
      default:
        break;
    }
  }
  return std::nullopt;
}

std::wstring QuotedBatchArgument(std::wstring_view argument) {
  // Without this, a&b, which has no blank, would go out bare and cmd.exe would end the command at
  // the ampersand.
  if (argument.find_first_of(L"&|<>^(),;=!") != std::wstring_view::npos) return Quoted(argument);
  return QuotedArgument(argument);
}

}  // namespace os
