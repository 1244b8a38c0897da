// The built program with what the outside hands it in unusual shapes: a handler command whose
// path and arguments hold spaces and quotes, a store folder and an update file whose names are
// not ASCII, paths longer than 260 characters (Windows' old limit), and its log beside its own
// copy. Every path goes through the os layer, which takes UTF-8 on every platform.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "os/file_system.h"
#include "os/path.h"
#include "program_machine.h"
#include "testkit/temp_dir.h"

namespace {

constexpr char kOnePractice[] = "[Practice1]\nPractice_Code=A\n";

// The fields of what the recording handler wrote: its argument count, then each argument.
Strings RecordedFields(const std::string& record) {
  Strings fields;
  for (size_t at = 0, end; (end = record.find('\0', at)) != std::string::npos; at = end + 1) {
    fields.push_back(record.substr(at, end - at));
  }
  return fields;
}

std::string Summary(const std::string& code) {
  return code + ": 1 added, 0 replaced (0 unchanged), 0 removed (0 already absent)\n";
}

// The command's words reach the handler as they were meant, next to a practice code and a user
// name with blanks and quotes of their own.
TEST(PathsAndArguments, AHandlerGetsArgumentsWithSpacesAndQuotesAsTheyWereMeant) {
  Machine machine;
  const std::string folder = machine.Expand("$DIR/event handler");
  os::CreateFolders(folder);
  std::string name(os::FileNameOf(kNotifier));
  name.replace(name.find('_'), 1, " ");
  const std::string handler = os::JoinPath(folder, name);
  os::WriteFile(handler, os::ReadFile(kNotifier));
  std::filesystem::permissions(machine.Expand("$DIR/event handler/") + name,
                               std::filesystem::perms::owner_all);
  // Not ended by a quote, which the client INI's reading would take away with the first one.
  // Double quotes, and a backslash before a quote inside them, read alike on both platforms; a
  // quote of the other kind needs a backslash in a POSIX command only.
#ifdef _WIN32
  const std::string last_word = "e'f";
#else
  const std::string last_word = "e\\'f";
#endif
  machine.SetHandlerCommand("\"" + handler + "\" \"a b\" \"c \\\"d\\\"\" --g=\"h i\" " + last_word);
  machine.SetEnvironment("USERNAME", "O'Brien \"Pat\"");
  const std::string record = machine.Expand("$DIR/record");
  machine.SetEnvironment("RECORD_NOTIFICATION_FILE", record);
  machine.WriteClientIni("");

  Machine::Result result = machine.Run({"$UPDATE", "/P:A \"B\" C"});

  EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
  EXPECT_EQ(result.stdout_text, Summary("A \"B\" C"));
  const Strings fields = RecordedFields(testkit::ContentOf(record));
  ASSERT_EQ(fields.size(), 7u);
  EXPECT_EQ(fields[0], "6");
  EXPECT_EQ(Strings(fields.begin() + 1, fields.end() - 1),
            (Strings{"a b", "c \"d\"", "--g=h i", "e'f", "A \"B\" C"}));
  EXPECT_TRUE(fields.back().starts_with("Installer run by O'Brien \"Pat\" at ")) << fields.back();
}

// A store folder and an update file named in letters beyond ASCII, in the client INI (UTF-8) and
// on the command line: the run finds both, and a message names such a file byte for byte.
TEST(PathsAndArguments, NamesBeyondAsciiReachTheFilesAndTheMessages) {
  testkit::TempDir top;
  const std::string store = os::JoinPath(top.path().string(), "Geteilt \xC3\xA4\xE2\x82\xAC");
  Machine machine(os::JoinPath(store, "\xE5\x85\xB1\xE6\x9C\x89"));
  machine.WriteClientIni(kOnePractice);
  const std::string update = os::JoinPath(top.path().string(), "\xC3\x84nderung \xC3\xBC.xml");
  os::WriteFile(update, os::ReadFile(machine.Expand("$UPDATE")));
  const std::string missing = os::JoinPath(top.path().string(), "fehlt \xC3\xB6.xml");

  Machine::Result run = machine.Run({update, "/A"});
  Machine::Result failed = machine.Run({missing});

  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_EQ(run.stdout_text, Summary("A"));
  EXPECT_EQ(machine.StoredCodes(), Strings{"A"});
  EXPECT_EQ(machine.Notified(), Strings{"A"});
  const std::string error = "Exception (File not found: " + missing + ")";
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.stderr_text, "report-rule-installer: " + error + "\n");
  EXPECT_EQ(machine.LoggedMessages(), Strings{error});
}

// Paths of more than 260 characters: a store folder that the run creates, and an update file.
TEST(PathsAndArguments, PathsLongerThan260CharactersWork) {
  testkit::TempDir top;
  std::string deep = top.path().string();
  for (char part = 'a'; part < 'f'; ++part) deep = os::JoinPath(deep, std::string(60, part));
  ASSERT_GT(deep.size(), 300u);
  Machine machine(os::JoinPath(deep, "shared"));
  machine.WriteClientIni(kOnePractice);
  os::CreateFolders(deep);
  const std::string update = os::JoinPath(deep, "update.xml");
  os::WriteFile(update, os::ReadFile(machine.Expand("$UPDATE")));

  Machine::Result result = machine.Run({update});

  EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
  EXPECT_EQ(result.stdout_text, Summary("A"));
  EXPECT_EQ(machine.StoredCodes(), Strings{"A"});
  EXPECT_EQ(machine.Notified(), Strings{"A"});
}

// Without [Logging] Directory the log is the file report-rule-installer.log beside the program
// (its copy here), one line a failure, ended by CR LF.
TEST(PathsAndArguments, TheLogIsBesideTheProgram) {
  Machine machine;
  machine.WriteClientIni(kOnePractice);
  const std::time_t began = std::time(nullptr);
  Machine::Result result = machine.Run({"$DIR/missing.xml"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(os::FileExists(machine.Expand("$DIR/report-rule-installer.log")));
  EXPECT_EQ(machine.LogLinesAfterTheirTime(began),
            Strings{machine.Expand("Error,Exception (File not found: $DIR/missing.xml)")});
}

}  // namespace
