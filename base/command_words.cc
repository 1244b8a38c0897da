#include "base/command_words.h"

#include "base/exceptions.h"

namespace base {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The characters that a backslash inside double quotes stands for; before any other it is
// itself, as in a shell.
bool EscapableInDoubleQuotes(char c) { return c == '"' || c == '\\' || c == '$' || c == '`'; }

}  // namespace

std::vector<std::string> SplitCommandWords(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;  // a quote pair makes a word even when nothing is between them
  std::size_t at = 0;
  while (at < command.size()) {
    const char c = command[at++];
    if (IsBlank(c)) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\\') {
      if (at == command.size()) throw EConvertError("it ends in a backslash that escapes nothing");
      word += command[at++];
    } else if (c == '\'') {
      const std::size_t end = command.find('\'', at);
      if (end == std::string_view::npos) throw EConvertError("a single quote (') is not closed");
      word.append(command.substr(at, end - at));
      at = end + 1;
    } else if (c == '"') {
      for (;;) {
        if (at == command.size()) throw EConvertError("a double quote (\") is not closed");
        const char inside = command[at++];
        if (inside == '"') break;
        if (inside == '\\' && at < command.size() && EscapableInDoubleQuotes(command[at])) {
          word += command[at++];
        } else {
          word += inside;
        }
      }
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

}  // namespace base
