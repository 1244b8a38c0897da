// A command line written in a setting, split into the words of an argument vector as the
// platform's administrators write one: the way a POSIX shell splits a simple command, without
// any of its expansions, or the way Windows programs read their command line. Either way an
// administrator quotes a path with spaces as at a prompt, and no variable, glob, ~ or command
// substitution is ever read, so the text names exactly the program and arguments it shows.
// (os::SplitCommand picks the platform's.)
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

// The words of `command` as Windows programs split their command line (CommandLineToArgvW and
// the C run time): space and tab separate words outside double quotes. The first word, the
// program, is read without escapes: between double quotes when it starts with one, so
// "C:\Program Files\x.exe" keeps its backslashes, else up to the next blank. In the words after
// it 2n backslashes before a '"' stand for n backslashes and the quote starts or ends a quoted
// stretch; 2n+1 stand for n backslashes and a literal '"'; "" inside a quoted stretch is a
// literal '"' that ends the stretch; other backslashes are themselves, so a path needs no
// doubling. '"' joins with what touches it, "" is an empty word, and a quoted stretch that is
// not closed runs to the end of the text. No words for an empty or blank text. Never throws but
// for memory.
std::vector<std::string> SplitWindowsCommandLine(std::string_view command);

}  // namespace base
