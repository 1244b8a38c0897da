// The command line as the program receives it, and the run options it gives.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

TEST(ParseCommandLine, GivesTheFourRunOptions) {
  struct Case {
    Strings arguments;
    bool parsed;
    const char* update_file;
    bool suppress;
    bool all;
    const char* practice;
  };
  const Case cases[] = {
      // No arguments, or only empty ones.
      {{}, false, "", false, false, ""},
      {{"", ""}, false, "", false, false, ""},
      // Argument 1 is the update file, whatever it looks like.
      {{"u.xml"}, true, "u.xml", false, false, ""},
      {{"/S", "/A"}, true, "/S", false, true, ""},
      {{"", "u.xml", "", "/S"}, true, "u.xml", true, false, ""},
      // "/S" and "/A": the whole argument, in either letter case; repeating changes nothing.
      {{"u", "/s", "/a", "/S"}, true, "u", true, true, ""},
      {{"u", "/SA", "/AS", "S", "/", "\\S", "/S "}, true, "u", false, false, ""},
      // The practice switch: P second, the code from the fourth character.
      {{"u", "/P:ABC"}, true, "u", false, false, "ABC"},
      {{"u", "-p=ABC"}, true, "u", false, false, "ABC"},
      {{"u", "xPyABC"}, true, "u", false, false, "ABC"},
      {{"u", "/PABC"}, true, "u", false, false, "BC"},
      {{"u", "/Practice=ABC"}, true, "u", false, false, "actice=ABC"},
      {{"u", "/P:a b"}, true, "u", false, false, "a b"},
      {{"u", "/P"}, true, "u", false, false, ""},
      {{"u", "/P:"}, true, "u", false, false, ""},
      {{"u", "/P:ABC", "/P:"}, true, "u", false, false, ""},
      {{"u", "/P:ABC", "/P:XYZ"}, true, "u", false, false, "XYZ"},
      {{"u", "/P:ABC", "/A"}, true, "u", false, true, "ABC"},
      // Only the ASCII letters a to z are upper-cased.
      {{"u", "/\xC3\xA5"}, true, "u", false, false, ""},
      {{"u", "/\xC5\xBF"}, true, "u", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const std::optional<app::RunOptions> options = app::ParseCommandLine(c.arguments);
    EXPECT_EQ(options.has_value(), c.parsed);
    const app::RunOptions parsed = options.value_or(app::RunOptions{});
    EXPECT_EQ(parsed.update_file, c.update_file);
    EXPECT_EQ(parsed.suppress_notification, c.suppress);
    EXPECT_EQ(parsed.all_practices, c.all);
    EXPECT_EQ(parsed.practice_code, c.practice);
    EXPECT_FALSE(parsed.check_only);
  }
  // "/C" alone sets the check, in either letter case.
  EXPECT_TRUE(app::ParseCommandLine({"u", "/c"})->check_only);
  EXPECT_FALSE(app::ParseCommandLine({"u", "/CC"})->check_only);
}

// The long options say what the switches say, written exactly so; whatever is no switch is
// listed, so that it can be shown, and changes nothing else.
TEST(ParseCommandLine, TakesLongOptionsAndListsWhatItIgnores) {
  struct Case {
    Strings arguments;
    bool suppress;
    bool all;
    bool check;
    const char* practice;
    Strings ignored;
  };
  const Case cases[] = {
      {{"u", "--no-notify", "--all", "--check"}, true, true, true, "", {}},
      {{"u", "--practice=SOUTH"}, false, false, false, "SOUTH", {}},
      {{"u", "--practice=SOUTH", "--practice="}, false, false, false, "", {}},
      {{"u", "/P:NORTH", "--practice=SOUTH"}, false, false, false, "SOUTH", {}},
      // Not quite: each is ignored, and named.
      {{"u", "-c", "--All", "--all=1", "--practice", "-all", "/SA", "x"},
       false,
       false,
       false,
       "",
       {"-c", "--All", "--all=1", "--practice", "-all", "/SA", "x"}},
      // "/P SOUTH": the practice switch gives no code, and SOUTH is ignored.
      {{"u", "/P", "SOUTH"}, false, false, false, "", {"SOUTH"}},
      // The first argument is the update file, whatever it looks like; empty ones never count.
      {{"--all", "u", ""}, false, false, false, "", {"u"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const app::RunOptions parsed = app::ParseCommandLine(c.arguments).value();
    EXPECT_EQ(parsed.suppress_notification, c.suppress);
    EXPECT_EQ(parsed.all_practices, c.all);
    EXPECT_EQ(parsed.check_only, c.check);
    EXPECT_EQ(parsed.practice_code, c.practice);
    EXPECT_EQ(parsed.ignored_arguments, c.ignored);
  }
}

}  // namespace
