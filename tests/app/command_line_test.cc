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

// The texts of `noted`, in order.
Strings TextsOf(const std::vector<app::NotedArgument>& noted) {
  Strings texts;
  for (const app::NotedArgument& argument : noted) texts.push_back(argument.text);
  return texts;
}

// The long options say what the switches say, written exactly so; whatever is no switch is
// listed, so that it can be shown, and changes nothing else. What starts with "--" and is no long
// option is unknown, listed apart, as the run must not go on with it.
TEST(ParseCommandLine, TakesLongOptionsAndListsWhatItIgnores) {
  struct Case {
    Strings arguments;
    bool suppress;
    bool all;
    bool check;
    const char* practice;
    Strings ignored;
    Strings unknown = {};
  };
  const Case cases[] = {
      {{"u", "--no-notify", "--all", "--check"}, true, true, true, "", {}},
      {{"u", "--practice=SOUTH"}, false, false, false, "SOUTH", {}},
      {{"u", "--practice=SOUTH", "--practice="}, false, false, false, "", {}},
      {{"u", "/P:NORTH", "--practice=SOUTH"}, false, false, false, "SOUTH", {}},
      // Not quite: each is ignored, and named, or unknown.
      {{"u", "-c", "--All", "--all=1", "--practice", "-all", "/SA", "x"},
       false,
       false,
       false,
       "",
       {"-c", "-all", "/SA", "x"},
       {"--All", "--all=1", "--practice"}},
      {{"u", "--chek", "--", "---all", "--practice", "SOUTH"},
       false,
       false,
       false,
       "",
       {"SOUTH"},
       {"--chek", "--", "---all", "--practice"}},
      // Qt's options, which Qt also takes with two dashes, are Qt's in window mode: no typo.
      {{"u", "--platform", "offscreen", "--display", ":1", "--style", "--stylesheets"},
       false,
       false,
       false,
       "",
       {"--platform", "offscreen", "--display", ":1", "--style"},
       {"--stylesheets"}},
      // "/P SOUTH": the practice switch gives no code, and SOUTH is ignored.
      {{"u", "/P", "SOUTH"}, false, false, false, "", {"SOUTH"}},
      // The first argument is the update file, whatever it looks like; empty ones never count.
      {{"--all", "u", ""}, false, false, false, "", {"u"}},
      {{"--chek", "/a"}, false, true, false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const app::RunOptions parsed = app::ParseCommandLine(c.arguments).value();
    EXPECT_EQ(parsed.suppress_notification, c.suppress);
    EXPECT_EQ(parsed.all_practices, c.all);
    EXPECT_EQ(parsed.check_only, c.check);
    EXPECT_EQ(parsed.practice_code, c.practice);
    EXPECT_EQ(TextsOf(parsed.ignored_arguments), c.ignored);
    EXPECT_EQ(TextsOf(parsed.unknown_options), c.unknown);
  }
}

// An unknown option is named with the long option that it most likely meant: the nearest by edit
// distance in any letter case, or one that it begins; with the code that followed it for
// "--practice"; with the list of them when none is near.
TEST(UnknownOptionMessages, SuggestTheNearestLongOption) {
  const std::string none =
      "; the long options are --all, --check, --no-notify and --practice=<code>";
  const struct {
    Strings arguments;
    Strings messages;
  } cases[] = {
      {{"u", "/S"}, {}},
      {{"u", "--chek"}, {"unknown option \"--chek\"; did you mean --check?"}},
      {{"u", "--al"}, {"unknown option \"--al\"; did you mean --all?"}},
      {{"u", "--ALL"}, {"unknown option \"--ALL\"; did you mean --all?"}},
      {{"u", "--all=1"}, {"unknown option \"--all=1\"; did you mean --all?"}},
      {{"u", "--nonotify"}, {"unknown option \"--nonotify\"; did you mean --no-notify?"}},
      {{"u", "--no"}, {"unknown option \"--no\"; did you mean --no-notify?"}},
      {{"u", "--c"}, {"unknown option \"--c\"; did you mean --check?"}},
      {{"u", "--practice", "SOUTH"},
       {"unknown option \"--practice\"; did you mean --practice=SOUTH?"}},
      {{"u", "--practice"}, {"unknown option \"--practice\"; did you mean --practice=<code>?"}},
      {{"u", "--practice", "/S"},
       {"unknown option \"--practice\"; did you mean --practice=<code>?"}},
      {{"u", "--practise=SOUTH"},
       {"unknown option \"--practise=SOUTH\"; did you mean --practice=SOUTH?"}},
      {{"u", "--Practice=SOUTH"},
       {"unknown option \"--Practice=SOUTH\"; did you mean --practice=SOUTH?"}},
      {{"u", "--"}, {"unknown option \"--\"" + none}},
      {{"u", "--verbose"}, {"unknown option \"--verbose\"" + none}},
      {{"u", "--help"},
       {"unknown option \"--help\"; --help and --version are given alone, as the only argument"}},
      {{"u", "--version"},
       {"unknown option \"--version\"; --help and --version are given alone, as the only "
        "argument"}},
      // Each is named, in order.
      {{"u", "--chek", "/A", "--al"},
       {"unknown option \"--chek\"; did you mean --check?",
        "unknown option \"--al\"; did you mean --all?"}},
      // A long one is named by its start and its length.
      {{"u", "--" + std::string(1000, 'x')},
       {"unknown option \"--" + std::string(198, 'x') + "\xE2\x80\xA6 (a value of 1,002 bytes)\"" +
        none}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    EXPECT_EQ(app::UnknownOptionMessages(app::ParseCommandLine(c.arguments).value()), c.messages);
  }
}

// An ignored argument keeps its line's start, for scripts that read it, and gains a hint where
// one fits: the switch that it looks like, or how a practice code is given after a bare practice
// switch.
TEST(IgnoredArgumentMessage, HintsAtWhatWasMeant) {
  const struct {
    Strings arguments;  // the last is the ignored one
    std::string message;
  } cases[] = {
      {{"u", "x"}, "Ignored argument \"x\""},
      {{"u", "/all"}, "Ignored argument \"/all\": did you mean /A?"},
      {{"u", "-all"}, "Ignored argument \"-all\": did you mean /A?"},
      {{"u", "-a"}, "Ignored argument \"-a\": did you mean /A?"},
      {{"u", "/CHECK"}, "Ignored argument \"/CHECK\": did you mean /C?"},
      {{"u", "-c"}, "Ignored argument \"-c\": did you mean /C?"},
      {{"u", "-no-notify"}, "Ignored argument \"-no-notify\": did you mean /S?"},
      {{"u", "/SA"}, "Ignored argument \"/SA\": did you mean /S /A?"},
      {{"u", "/X"}, "Ignored argument \"/X\""},
      {{"u", "/"}, "Ignored argument \"/\""},
      {{"u", "/P", "SOUTH"},
       "Ignored argument \"SOUTH\" after /P: a practice is given as /P:SOUTH"},
      {{"u", "-p", "SOUTH"},
       "Ignored argument \"SOUTH\" after -p: a practice is given as -p:SOUTH"},
      {{"u", "/P=", "SOUTH"},
       "Ignored argument \"SOUTH\" after /P=: a practice is given as /P=SOUTH"},
      {{"u", "/P", "", "SOUTH"},
       "Ignored argument \"SOUTH\" after /P: a practice is given as /P:SOUTH"},
      // After a practice switch that gives a code, or one that is no practice switch, a word is
      // only ignored.
      {{"u", "/P:NORTH", "SOUTH"}, "Ignored argument \"SOUTH\""},
      {{"u", "/S", "SOUTH"}, "Ignored argument \"SOUTH\""},
      // The update file is no switch, also when it looks like one.
      {{"/P", "SOUTH"}, "Ignored argument \"SOUTH\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const app::RunOptions parsed = app::ParseCommandLine(c.arguments).value();
    ASSERT_EQ(parsed.ignored_arguments.size(), 1u);
    EXPECT_EQ(parsed.ignored_arguments[0].text, c.arguments.back());
    EXPECT_EQ(app::IgnoredArgumentMessage(parsed.ignored_arguments[0]), c.message);
  }
}

// "-h" and "-V" say what "--help" and "--version" say, each the only argument; anything else is a
// run.
TEST(InformationRequested, AnswersHelpAndVersionInBothForms) {
  const std::optional<std::string> help = app::InformationRequested({"--help"});
  const std::optional<std::string> version = app::InformationRequested({"--version"});
  ASSERT_TRUE(help && version);
  EXPECT_TRUE(help->starts_with(app::kUsage));
  EXPECT_EQ(app::InformationRequested({"-h"}), help);
  EXPECT_EQ(app::InformationRequested({"-V"}), version);
  for (const Strings& run : {Strings{"-H"}, Strings{"-v"}, Strings{"-h", "/S"}, Strings{"u", "-h"},
                             Strings{"--HELP"}, Strings{}}) {
    SCOPED_TRACE(::testing::PrintToString(run));
    EXPECT_EQ(app::InformationRequested(run), std::nullopt);
  }
}

}  // namespace
