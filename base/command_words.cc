#include "base/command_words.h"

#include <algorithm>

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

namespace {

bool IsWindowsBlank(char c) { return c == ' ' || c == '\t'; }

// The program's word at `*at`, read without escapes: between double quotes when it starts with
// one (the word ends at the closing quote, or with the text), else up to the next blank.
std::string ProgramWord(std::string_view command, std::size_t* at) {
  if (command[*at] != '"') {
    const std::size_t start = *at;
    while (*at < command.size() && !IsWindowsBlank(command[*at])) ++*at;
    return std::string(command.substr(start, *at - start));
  }
  const std::size_t end = std::min(command.find('"', *at + 1), command.size());
  std::string word(command.substr(*at + 1, end - *at - 1));
  *at = std::min(end + 1, command.size());
  return word;
}

// An argument's word at `*at`, with the backslash and quote rules of the C run time.
std::string ArgumentWord(std::string_view command, std::size_t* at) {
  std::string word;
  bool quoted = false;
  while (*at < command.size() && (quoted || !IsWindowsBlank(command[*at]))) {
    const char c = command[*at];
    if (c == '\\') {
      const std::size_t run_end = command.find_first_not_of('\\', *at);
      const std::size_t run = (run_end == std::string_view::npos ? command.size() : run_end) - *at;
      *at += run;
      if (*at < command.size() && command[*at] == '"') {
        word.append(run / 2, '\\');
        if (run % 2 == 1) {
          word += '"';
          ++*at;
        }
      } else {
        word.append(run, '\\');
      }
    } else if (c == '"') {
      ++*at;
      if (quoted && *at < command.size() && command[*at] == '"') {
        // "" in a quoted stretch: a literal quote, and the stretch ends.
        word += '"';
        ++*at;
        quoted = false;
      } else {
        quoted = !quoted;
      }
    } else {
      word += c;
      ++*at;
    }
  }
  return word;
}

}  // namespace

std::vector<std::string> SplitWindowsCommandLine(std::string_view command) {
  std::vector<std::string> words;
  std::size_t at = 0;
  for (;;) {
    while (at < command.size() && IsWindowsBlank(command[at])) ++at;
    if (at == command.size()) return words;
    words.push_back(words.empty() ? ProgramWord(command, &at) : ArgumentWord(command, &at));
  }
}

}  // namespace base
