// The built program, run end to end in console mode. Each run gets a machine of its own in a
// temp folder: a copy of the program (so that the log file next to it is this run's alone), the
// client INI in $windir naming the store's folder and a recording report event handler, and
// the update file. What a run did is read back from the log, stderr, the stored document and
// the handler's record.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/report_event_configuration.h"
#include "platform/child_process.h"
#include "platform/file_system.h"
#include "tests/stored_document.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

constexpr char kProgram[] = REPORT_RULE_INSTALLER_PATH;
constexpr char kNotifier[] = RRI_TEST_DATA_DIR "/append_notification.sh";
constexpr char kThreePractices[] =
    "[Practice1]\nPractice_Code=A\n[Practice2]\nPractice_Code=B\n[Practice3]\nPractice_Code=C\n";
constexpr char kUsage[] =
    "usage: report-rule-installer <update file> [/S] [/A] [/P:<practice code>]\n";

// The lines of `text`, each ended by `end`; text after the last end is no line.
Strings Lines(const std::string& text, const std::string& end) {
  Strings lines;
  for (size_t start = 0, at; (at = text.find(end, start)) != std::string::npos;
       start = at + end.size()) {
    lines.push_back(text.substr(start, at - start));
  }
  return lines;
}

std::string ReadIfThere(const std::string& path) {
  return fs::is_regular_file(path) ? platform::ReadFile(path) : "";
}

class Machine {
 public:
  struct Result {
    int exit_code = -1;
    std::string stderr_text;
  };

  Machine() {
    fs::copy_file(kProgram, program_);
    fs::create_directory(windir_);
    platform::WriteFile(update_, R"(<?xml version="1.0" encoding="utf-8"?><ReportEvents>)"
                                 R"(<rule ruleId="R1" practiceCode="X" provider="p"/>)"
                                 "</ReportEvents>");
  }

  // `text` with "$DIR" replaced by the machine's folder and "$UPDATE" by the update file.
  std::string Expand(std::string text) const {
    const std::pair<std::string, std::string> names[] = {{"$DIR", dir_.path().string()},
                                                         {"$UPDATE", update_}};
    for (const auto& [name, value] : names) {
      for (size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += value.size()) {
        text.replace(at, name.size(), value);
      }
    }
    return text;
  }

  // The client INI: the store's folder, the handler program, then `sections`.
  void WriteClientIni(const std::string& sections) {
    platform::WriteFile(windir_ + "/ORVClient.INI", "[SharedFiles]\nDirectory=" + store_ +
                                                        "\n[ReportEventHandler]\nCommand=" +
                                                        kNotifier + "\n" + Expand(sections));
  }

  void WriteFile(const std::string& name, const std::string& text) {
    platform::WriteFile(dir_.File(name), Expand(text));
  }

  // Runs the program's copy with `arguments` in console mode, and waits for it.
  Result Run(const Strings& arguments, const std::string& failing_code = "") {
    Strings argv = {program_};
    for (const std::string& argument : arguments) argv.push_back(Expand(argument));
    return RunCommand(argv, failing_code);
  }

  // The same on a terminal: script(1) runs it on a new pseudo-terminal, with no input, and
  // copies what the terminal shows to the result's stderr text (line breaks as CR LF).
  Result RunOnTerminal(const Strings& arguments, const std::string& failing_code = "") {
    std::string command = "'" + program_ + "'";
    for (const std::string& argument : arguments) command += " '" + Expand(argument) + "'";
    return RunCommand({"sh", "-c", "exec script -qec \"$0\" /dev/null </dev/null >&2", command},
                      failing_code);
  }

  // Runs `argv` in the machine's environment, and waits for it.
  Result RunCommand(const Strings& argv, const std::string& failing_code) {
    const std::map<std::string, std::string> environment = {
        {"windir", windir_},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
        {"QT_QPA_PLATFORM", ""},
        {"NOTIFICATION_LOG", notified_},
        {"NOTIFICATION_FAILING_CODE", failing_code},
    };
    const std::string out = dir_.File("stdout"), err = dir_.File("stderr");
    platform::ChildProcess::Status status =
        platform::ChildProcess::Start(argv, environment, {.stdout_file = out, .stderr_file = err})
            .Wait();
    EXPECT_TRUE(status.exited) << "killed by signal " << status.signal;
    EXPECT_EQ(platform::ReadFile(out), "");
    return {status.exited ? status.code : -1, platform::ReadFile(err)};
  }

  // The messages of the log's lines, each after its date-time text and the level Error.
  Strings LoggedMessages() const {
    Strings messages;
    for (const std::string& line :
         Lines(ReadIfThere(dir_.File("report-rule-installer.log")), "\r\n")) {
      size_t level = line.find(",Error,");
      EXPECT_NE(level, std::string::npos) << line;
      messages.push_back(level == std::string::npos ? line : line.substr(level + 7));
    }
    return messages;
  }

  // The practice codes that the handler was told of, in order.
  Strings Notified() const { return Lines(ReadIfThere(notified_), "\n"); }

  // The practice code of each stored rule, in the document's order.
  Strings StoredCodes() const {
    Strings codes;
    ForEachStoredChild(ReadIfThere(store_ + "/" + config::kSharedDocumentFileName),
                       [&](pugi::xml_node rule) {
                         if (std::string_view(rule.name()) == "rule") {
                           codes.push_back(rule.attribute("practiceCode").value());
                         }
                       });
    return codes;
  }

  // Whether the store's folder exists: reading never creates it, the first write does.
  bool StoreTouched() const { return fs::exists(store_); }

 private:
  TempDir dir_;
  const std::string program_ = dir_.File("report-rule-installer");
  const std::string windir_ = dir_.File("windows");
  const std::string store_ = dir_.File("shared");
  const std::string update_ = dir_.File("update.xml");
  const std::string notified_ = dir_.File("notified");
};

TEST(Program, RunsTheInstallerFromTheCommandLine) {
  struct Case {
    const char* name;
    const char* client_ini = nullptr;  // sections after the store and the handler; null: no INI
    const char* config_ini = nullptr;  // $DIR/config.ini; null: none
    Strings arguments = {};            // "$UPDATE" is the update file, "$DIR" the machine's folder
    const char* failing_code = "";     // the handler fails for this practice
    int exit_code = 0;
    Strings notified = {};
    Strings stored = {};  // the practice code of each stored rule
    Strings errors = {};  // logged at Error, and the same on stderr
  };
  const std::string notification_failed =
      std::string("Installing practice A failed: EOleSysError (The report event handler \"") +
      kNotifier + "\" exited with status 1)";
  // clang-format off
  const Case cases[] = {
      // Which practices.
      {.name = "one practice: number 1 of the client INI",
       .client_ini = kThreePractices, .arguments = {"$UPDATE"},
       .notified = {"A"}, .stored = {"A"}},
      {.name = "a practice switch: the client configuration is not read",
       .client_ini = "[Service]\nConfigIniFile=$DIR/missing.ini\n",
       .arguments = {"$UPDATE", "-p=XYZ"},
       .notified = {"XYZ"}, .stored = {"XYZ"}},
      {.name = "/A: codes for 1, 2 and 4 install 1 and 2; the practice switch is dropped",
       .client_ini = "[Practice1]\nPractice_Code=A\n[Practice2]\nPractice_Code=B\n"
                     "[Practice4]\nPractice_Code=D\n",
       .arguments = {"$UPDATE", "/P:Z", "/a"},
       .notified = {"A", "B"}, .stored = {"A", "B"}},
      {.name = "/A without a code for number 1 does nothing, and that is no failure",
       .client_ini = "[Practice2]\nPractice_Code=B\n", .arguments = {"$UPDATE", "/A"}},
      {.name = "/A with a configuration INI installs its one practice once",
       .client_ini = "[Service]\nConfigIniFile=$DIR/config.ini\n",
       .config_ini = "[Customer]\nPractice_Code=C\n", .arguments = {"$UPDATE", "/A"},
       .notified = {"C"}, .stored = {"C"}},
      {.name = "/S merges and sends nothing; empty arguments do not count",
       .client_ini = kThreePractices, .arguments = {"", "$UPDATE", "", "/s"},
       .stored = {"A"}},
      // A failed practice is logged, and the others go on.
      {.name = "the first of three practices fails to notify",
       .client_ini = kThreePractices, .arguments = {"$UPDATE", "/A"}, .failing_code = "A",
       .exit_code = 1, .notified = {"A", "B", "C"}, .stored = {"A", "B", "C"},
       .errors = {notification_failed}},
      // Failures that end the run.
      {.name = "a missing update file, refused before the client INI is looked for",
       .arguments = {"$DIR/missing.xml", "/A"},
       .exit_code = 1, .errors = {"Exception (File not found: $DIR/missing.xml)"}},
      {.name = "an update file that is a folder",
       .client_ini = kThreePractices, .arguments = {"$DIR"},
       .exit_code = 1, .errors = {"Exception (File not found: $DIR)"}},
      {.name = "no client INI",
       .arguments = {"$UPDATE"},
       .exit_code = 1, .errors = {"Exception (File not found: $DIR/windows/ORVClient.INI)"}},
      {.name = "no code for practice 1",
       .client_ini = "[Practice2]\nPractice_Code=B\n", .arguments = {"$UPDATE"},
       .exit_code = 1, .errors = {"Exception (Practice_Code not found in ORVClient.INI)"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    if (c.client_ini) machine.WriteClientIni(c.client_ini);
    if (c.config_ini) machine.WriteFile("config.ini", c.config_ini);

    Machine::Result result = machine.Run(c.arguments, c.failing_code);

    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(machine.Notified(), c.notified);
    EXPECT_EQ(machine.StoredCodes(), c.stored);
    Strings errors, printed;
    for (const std::string& error : c.errors) {
      errors.push_back(machine.Expand(error));
      printed.push_back("report-rule-installer: " + errors.back());
    }
    EXPECT_EQ(machine.LoggedMessages(), errors);
    EXPECT_EQ(Lines(result.stderr_text, "\n"), printed);
    if (c.stored.empty()) {
      EXPECT_FALSE(machine.StoreTouched()) << "the store was written";
    }
  }
}

TEST(Program, OnATerminalDrawsTheBarAndPutsErrorsOnLinesOfTheirOwn) {
  Machine machine;
  machine.WriteClientIni(kThreePractices);
  Machine::Result result = machine.RunOnTerminal({"$UPDATE", "/A"}, "A");

  const std::string empty = "[                    ]   0% Updating Tessaly Event configuration";
  const std::string full = "[####################] 100% Updating Tessaly Event configuration";
  // Practice A draws 0% and 100%; B starts at the 100% that A left, which C then does not
  // change.
  EXPECT_EQ(result.stderr_text,
            "\r" + empty + "\r" + full + "\r\n" +
                "report-rule-installer: Installing practice A failed: EOleSysError (The report "
                "event handler \"" +
                kNotifier + "\" exited with status 1)\r\n" + "\r" + full + "\r\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(machine.Notified(), (Strings{"A", "B", "C"}));
}

TEST(Program, FailureThatTheLogCannotTakeStillReachesStderr) {
  Machine machine;
  fs::create_directory(machine.Expand("$DIR/report-rule-installer.log"));
  Machine::Result result = machine.Run({"$DIR/missing.xml"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(Lines(result.stderr_text, "\n"),
            (Strings{machine.Expand("report-rule-installer: Exception (File not found: "
                                    "$DIR/missing.xml)"),
                     machine.Expand("report-rule-installer: Cannot open "
                                    "\"$DIR/report-rule-installer.log\" for appending: "
                                    "Is a directory")}));
}

TEST(Program, WithoutArgumentsPrintsUsageAndDoesNothing) {
  Machine machine;
  machine.WriteClientIni("[Practice1]\nPractice_Code=A\n");
  Machine::Result result = machine.Run({});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.stderr_text, kUsage);
  EXPECT_EQ(machine.LoggedMessages(), Strings{});
  EXPECT_EQ(machine.Notified(), Strings{});
  EXPECT_FALSE(machine.StoreTouched());
}

}  // namespace
