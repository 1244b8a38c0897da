// A command line written in a setting, split into the words of an argument vector the way a
// POSIX shell splits a simple command, without any of its expansions: an administrator quotes a
// path with spaces as at a prompt, and no variable, glob, ~ or command substitution is ever
// read, so the text names exactly the program and arguments it shows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

// The words of `command`. Blanks (space, tab, line breaks) outside quotes separate words;
// '...' keeps everything inside as it is; "..." keeps everything inside but a backslash before
// '"', '\', '$' or '`', which stands for that character; outside quotes a backslash stands for
// the character after it. Quotes join with what touches them ("a"'b'c is one word, abc), and
// '' or "" is an empty word. No words for an empty or blank text. Throws EConvertError saying
// why when a quote is not closed or the text ends in a lone backslash.
std::vector<std::string> SplitCommandWords(std::string_view command);

}  // namespace base
