#include "base/command_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/exceptions.h"

namespace {

using Words = std::vector<std::string>;

TEST(SplitCommandWords, SplitsAtBlanksAndKeepsWhatQuotesHold) {
  const struct {
    const char* command;
    Words words;
  } cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"/usr/bin/notify", {"/usr/bin/notify"}},
      {"  /usr/bin/notify   --verbose\t-x  ", {"/usr/bin/notify", "--verbose", "-x"}},
      {"'/opt/event handler/notify' --verbose", {"/opt/event handler/notify", "--verbose"}},
      {"\"/opt/event handler/notify\"", {"/opt/event handler/notify"}},
      {"/opt/event\\ handler/notify", {"/opt/event handler/notify"}},
      // Nothing is expanded: no variable, glob, home folder or command.
      {"notify $HOME ~ * `id` $(id) ${X}", {"notify", "$HOME", "~", "*", "`id`", "$(id)", "${X}"}},
      {"notify \"$HOME\" '$HOME'", {"notify", "$HOME", "$HOME"}},
      // Quotes join what touches them; an empty pair is an empty word.
      {"a\"b c\"'d e'f", {"ab cd ef"}},
      {"notify '' \"\" x", {"notify", "", "", "x"}},
      // Inside single quotes a backslash is itself; inside double quotes it escapes " \ $ `.
      {"'a\\b' 'it\"s'", {"a\\b", "it\"s"}},
      {"\"a\\\"b\" \"c\\\\d\" \"e\\$f\" \"g\\`h\" \"i\\nj\"",
       {"a\"b", "c\\d", "e$f", "g`h", "i\\nj"}},
      {"\"it's\" it\\'s", {"it's", "it's"}},
      {"a\\\\b \\\"", {"a\\b", "\""}},
      {"'line\nbreak'", {"line\nbreak"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(base::SplitCommandWords(c.command), c.words);
  }
}

TEST(SplitCommandWords, RefusesAnUnclosedQuoteOrALoneBackslashAtTheEnd) {
  const struct {
    const char* command;
    const char* why;
  } cases[] = {
      {"'/opt/event handler/notify", "a single quote (') is not closed"},
      {"notify \"--verbose", "a double quote (\") is not closed"},
      {"notify \"a\\\"", "a double quote (\") is not closed"},
      {"notify 'it''s", "a single quote (') is not closed"},
      {"notify \\", "it ends in a backslash that escapes nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    try {
      base::SplitCommandWords(c.command);
      ADD_FAILURE() << "no error";
    } catch (const base::EConvertError& e) {
      EXPECT_EQ(e.Message(), c.why);
    }
  }
}

// The rules that Windows programs read their command line by, as CommandLineToArgvW gives them
// back (these cases are also the quoting the Windows child process start must produce).
TEST(SplitWindowsCommandLine, ReadsBackslashesAndQuotesAsWindowsProgramsDo) {
  const struct {
    const char* command;
    Words words;
  } cases[] = {
      {"", {}},
      {" \t ", {}},
      {R"(C:\Tessaly\notify.exe --verbose)", {R"(C:\Tessaly\notify.exe)", "--verbose"}},
      // The program's word has no escapes: a quoted path keeps its last backslash.
      {R"("C:\Program Files\Tessaly\" x)", {R"(C:\Program Files\Tessaly\)", "x"}},
      {R"("C:\Program Files\Tessaly\notify.exe")", {R"(C:\Program Files\Tessaly\notify.exe)"}},
      {R"("C:\a"b c)", {R"(C:\a)", "b", "c"}},
      {R"(C:\"Program Files"\x.exe)", {R"(C:\"Program)", R"(Files\x.exe)"}},
      // Arguments: backslashes are themselves but before a quote.
      {R"(x a\b\\c \\server\share)", {"x", R"(a\b\\c)", R"(\\server\share)"}},
      {R"(x "a b" "")", {"x", "a b", ""}},
      {R"(x a\"b a\\"b c" d)", {"x", R"(a"b)", R"(a\b c)", "d"}},
      {R"(x "a\\\"b" "C:\dir\\")", {"x", R"(a\"b)", R"(C:\dir\)"}},
      {R"(x "say ""hi""")", {"x", R"(say "hi")"}},
      {R"(x "a"" b")", {"x", R"(a")", "b"}},
      // A quote that is not closed runs to the end, as Windows reads it.
      {R"("C:\Program Files\notify.exe)", {R"(C:\Program Files\notify.exe)"}},
      {R"(x "a b)", {"x", "a b"}},
      {R"(x "a ""b)", {"x", R"(a "b)"}},
      {R"(x a"b c"d)", {"x", "ab cd"}},
      // Nothing is expanded, and a line break is no separator.
      {"x %PATH% * ~ $HOME a\nb", {"x", "%PATH%", "*", "~", "$HOME", "a\nb"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(base::SplitWindowsCommandLine(c.command), c.words);
  }
}

}  // namespace
