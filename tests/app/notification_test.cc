#include "app/notification.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "os/date_time.h"
#include "os/file_system.h"
#include "os/path.h"
#include "os/process.h"
#include "testkit/message_of.h"
#include "testkit/scoped_environment.h"
#include "testkit/temp_dir.h"

namespace {

using app::NotifyRunCompleted;
using base::EOleSysError;
using testkit::MessageOf;
using testkit::ScopedEnvironment;
using testkit::TempDir;
using Strings = std::vector<std::string>;

// The recording handler program (tests/data/record_notification.cc), built for the platform.
constexpr char kRecorder[] = RECORD_NOTIFICATION_PATH;
#ifdef _WIN32
constexpr char kPathListSeparator = ';';
#else
constexpr char kPathListSeparator = ':';
#endif
constexpr char kClassNotRegistered[] =
    "Class not registered ({D75E1234-9C4B-449C-B6AF-A69A33E67A4A})";

// Expects `message` to be the run message of `user` with one of two readings of the clock taken
// around its making (the second may have ticked in between).
void ExpectRunMessage(const std::string& message, const std::string& user,
                      const std::string& before, const std::string& after) {
  const std::string prefix = "Installer run by " + user + " at ";
  EXPECT_TRUE(message == prefix + before || message == prefix + after)
      << message << "\nis not \"" << prefix << "\" with " << before << " or " << after;
}

// USERNAME, else USER, else LOGNAME, else the account the process runs as: never blank.
TEST(FormatRunMessage, NamesTheUserFromTheEnvironmentElseTheAccount) {
  // Read before any variable is changed; it is the name expected once all three are unset or
  // empty.
  const std::string account = os::AccountName();
  struct {
    std::optional<std::string> username;
    std::optional<std::string> user;
    std::optional<std::string> logname;
    std::string shown;
  } const cases[] = {
      {"alice", "bob", "carol", "alice"},
      {std::nullopt, "bob", "carol", "bob"},
      {"", "bob", "carol", "bob"},  // set, though empty, counts as unset
      {std::nullopt, std::nullopt, "carol", "carol"},
      {std::nullopt, "", std::nullopt, account},
      {std::nullopt, std::nullopt, std::nullopt, account},
  };
  ASSERT_FALSE(account.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.username.value_or("(unset)") + " / " + c.user.value_or("(unset)") + " / " +
                 c.logname.value_or("(unset)"));
    ScopedEnvironment username("USERNAME", c.username);
    ScopedEnvironment user("USER", c.user);
    ScopedEnvironment logname("LOGNAME", c.logname);
    // The message must carry one of these two readings: with 10:00:01 before and 10:00:02 after,
    // either passes.
    const std::string before = os::DateTimeTextNow();
    const std::string message = app::FormatRunMessage();
    ExpectRunMessage(message, c.shown, before, os::DateTimeTextNow());
  }
}

// The recording handler program, telling what it was started with through a file.
class NotificationTest : public testing::Test {
 protected:
  // The arguments the program was started with; nullopt when it never ran.
  std::optional<Strings> Recorded() const {
    // No file means the script did not run, which differs from a run without arguments: that gives
    // an empty list.
    if (!os::FileExists(record_)) return std::nullopt;
    std::string text = os::ReadFile(record_);
    Strings fields;
    // Each field ends with a NUL, so "2\0ABC\0text\0" gives "2", "ABC" and "text". Bytes after the
    // last NUL would be dropped.
    for (size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1) {
      fields.push_back(text.substr(at, end - at));
    }
    // The count comes first, so arguments lost or added on the way show.
    EXPECT_FALSE(fields.empty());
    // EXPECT_FALSE does not stop the function, and front() on an empty vector is undefined.
    if (fields.empty()) return Strings{};
    EXPECT_EQ(fields.front(), std::to_string(fields.size() - 1));
    return Strings(fields.begin() + 1, fields.end());
  }

  // The order of these members matters: each path is built from dir_, and record_file_ takes
  // record_. Destruction runs backwards, so the folder goes last.
  TempDir dir_;
  const std::string client_ini_ = dir_.File("ORVClient.INI");
  const std::string record_ = dir_.File("record");
  ScopedEnvironment record_file_{"RECORD_NOTIFICATION_FILE", record_};
};

TEST_F(NotificationTest, RunsTheCommandWithCodeAndMessageAndTakesOnlyStatus0AsSuccess) {
  const std::string program_failed = std::string("The report event handler \"") + kRecorder;
  const std::string in_path = std::string(os::FolderOf(kRecorder)) + kPathListSeparator +
                              os::EnvironmentVariable("PATH").value_or("");
#ifndef _WIN32
  const std::string script = RRI_TEST_DATA_DIR "/record_notification.sh";
#endif
  struct {
    const char* name;
    std::string command;
    std::optional<std::string> path;  // PATH while it runs; nullopt: as it is
    std::optional<std::string> status;
    std::optional<std::string> signal;
    std::string error;  // the EOleSysError's message; "" for success
    bool runs;
  } const cases[] = {
      {"status 0", kRecorder, std::nullopt, "0", std::nullopt, "", true},
      {"status 1", kRecorder, std::nullopt, "1", std::nullopt,
       program_failed + "\" exited with status 1", true},
#ifndef _WIN32
      // POSIX only: signals, and a handler that is a shell script.
      {"killed", kRecorder, std::nullopt, std::nullopt, "9",
       program_failed + "\" was killed by signal 9", true},
      {"a shell script", script, std::nullopt, "0", std::nullopt, "", true},
#endif
      {"found in PATH", std::string(os::FileNameOf(kRecorder)), in_path, "0", std::nullopt, "",
       true},
      // Not there: as a handler that is not installed, and why after it.
      {"no command", "", std::nullopt, std::nullopt, std::nullopt,
       std::string(kClassNotRegistered) + ": " + client_ini_ +
           " names no [ReportEventHandler] Command",
       false},
      // Between double quotes, which both platforms' commands read alike for a path.
      {"missing program", "\"" + dir_.File("missing.sh") + "\"", std::nullopt, std::nullopt,
       std::nullopt,
       std::string(kClassNotRegistered) +
           ": the [ReportEventHandler] Command cannot be started: Cannot start \"" +
           dir_.File("missing.sh") + "\": No such file or directory",
       false},
  };
  ScopedEnvironment username("USERNAME", "alice");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(record_);
    ScopedEnvironment status("RECORD_NOTIFICATION_STATUS", c.status);
    ScopedEnvironment signal("RECORD_NOTIFICATION_SIGNAL", c.signal);
    std::optional<ScopedEnvironment> path;
    if (c.path) path.emplace("PATH", c.path);

    const std::string before = os::DateTimeTextNow();
    const auto notify = [&] { NotifyRunCompleted(c.command, client_ini_, "ABC"); };
    if (c.error.empty()) {
      notify();
    } else {
      EXPECT_EQ(MessageOf<EOleSysError>(notify), c.error);
    }
    const std::string after = os::DateTimeTextNow();

    std::optional<Strings> recorded = Recorded();
    ASSERT_EQ(recorded.has_value(), c.runs);
    if (!recorded) continue;
    ASSERT_EQ(recorded->size(), 2u);
    EXPECT_EQ((*recorded)[0], "ABC");
    ExpectRunMessage((*recorded)[1], "alice", before, after);
  }
}

// The command's own words come first, then the code and the message. The words are read as the
// platform's administrators write a command: as a POSIX shell splits one, or as Windows programs
// split their command line, where a path's backslashes are themselves; double quotes read alike
// on both.
TEST_F(NotificationTest, SplitsTheCommandIntoWordsAndAppendsCodeAndMessage) {
  const std::string spaced = dir_.File("event handler");
  std::filesystem::create_directory(spaced);
  // The program under a name with a space, its extension kept (".exe" on Windows).
  const std::string copy = os::JoinPath(
      spaced, "record notification" + std::filesystem::path(kRecorder).extension().string());
  std::filesystem::copy_file(kRecorder, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  struct {
    std::string command;
    Strings own;  // the words before the code and the message
  } const cases[] = {
      {kRecorder, {}},
      {std::string(kRecorder) + " --verbose", {"--verbose"}},
      {"  " + std::string(kRecorder) + "\t\"a b\" \"$HOME\" \"\" ", {"a b", "$HOME", ""}},
      {"\"" + copy + "\"", {}},
      {"\"" + copy + "\" -v", {"-v"}},
#ifdef _WIN32
      // Windows only: backslashes are themselves but before a quote, and a quote that is not
      // closed runs to the end.
      {std::string(kRecorder) + R"( C:\dir\ \\server\share a\"b "c d\\")",
       {R"(C:\dir\)", R"(\\server\share)", R"(a"b)", R"(c d\)"}},
      {"\"" + copy, {}},
#else
      // POSIX only: single quotes, and a backslash that escapes.
      {"'" + copy + "' -v 'a\\b'", {"-v", "a\\b"}},
      {std::string(kRecorder) + " a\\ b \\$HOME", {"a b", "$HOME"}},
#endif
  };
  ScopedEnvironment username("USERNAME", "alice");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    std::filesystem::remove(record_);
    const std::string before = os::DateTimeTextNow();
    NotifyRunCompleted(c.command, client_ini_, "ABC");
    const std::string after = os::DateTimeTextNow();
    std::optional<Strings> recorded = Recorded();
    ASSERT_TRUE(recorded);
    ASSERT_EQ(recorded->size(), c.own.size() + 2);
    EXPECT_EQ(Strings(recorded->begin(), recorded->end() - 2), c.own);
    EXPECT_EQ((*recorded)[c.own.size()], "ABC");
    ExpectRunMessage(recorded->back(), "alice", before, after);
  }
}

// A command that cannot be read runs nothing, and the message names the setting. POSIX only:
// Windows reads an unclosed quote to the end of the command, as its programs read theirs.
#ifndef _WIN32
TEST_F(NotificationTest, RefusesACommandWithAnUnclosedQuote) {
  const std::string command = "'" + std::string(kRecorder) + " --verbose";
  EXPECT_EQ(MessageOf<EOleSysError>([&] { NotifyRunCompleted(command, client_ini_, "ABC"); }),
            std::string(kClassNotRegistered) + ": the [ReportEventHandler] Command \"" + command +
                "\" cannot be read as a command: a single quote (') is not closed");
  EXPECT_FALSE(Recorded());
}
#endif

// Blanks are no command.
TEST_F(NotificationTest, TakesABlankCommandForNone) {
  EXPECT_EQ(MessageOf<EOleSysError>([&] { NotifyRunCompleted(" \t ", client_ini_, "ABC"); }),
            std::string(kClassNotRegistered) + ": " + client_ini_ +
                " names no [ReportEventHandler] Command");
}

// Each argument reaches the handler as it was, whatever a shell or a Windows command line would
// make of its spaces, quotes and backslashes.
TEST_F(NotificationTest, PassesArgumentsUnchangedWithoutAShell) {
  const struct {
    const char* name;
    std::string code;
    std::string user;
  } cases[] = {
      {"shell syntax", "A B  \"C\" 'D' $HOME `id` $(id) ; | & * ? < > \\ \t\nE",
       "O'Brien \"x\" $(id -u) *"},
      {"backslashes before quotes and at the end", "C:\\in \\\"a\\\\\" b\\\\", "x\\"},
      {"only a quote, and non-ASCII", "\"",
       "Ren\xC3\xA9"
       "e \xE2\x82\xAC"},
      {"percent signs and carets", "%PATH% ^& !x!", "100%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(record_);
    ScopedEnvironment username("USERNAME", c.user);
    const std::string before = os::DateTimeTextNow();
    NotifyRunCompleted(kRecorder, client_ini_, c.code);
    const std::string after = os::DateTimeTextNow();

    std::optional<Strings> recorded = Recorded();
    ASSERT_TRUE(recorded);
    ASSERT_EQ(recorded->size(), 2u);
    EXPECT_EQ((*recorded)[0], c.code);
    ExpectRunMessage((*recorded)[1], c.user, before, after);
  }
}

}  // namespace
