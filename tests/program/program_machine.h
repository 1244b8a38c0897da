// A machine of its own for running the built program in console mode (testkit/program_machine.h)
// whose client INI names the store's folder and a report event handler that appends each
// notification to a record (data/record_notification.cc, built for the platform).
// What a run did is read back from the log, stderr, the stored document and the handler's
// record. Machines given the same store folder share one rule document, as computers do.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/child_process.h"
#include "os/date_time.h"
#include "os/file_system.h"
#include "os/path.h"
#include "rules/shared_document.h"
#include "testkit/program_machine.h"
#include "testkit/stored_document.h"
#include "testkit/text.h"

using Strings = std::vector<std::string>;

inline constexpr char kNotifier[] = RECORD_NOTIFICATION_PATH;

class Machine {
 public:
  struct Result {
    int exit_code = -1;
    std::string stderr_text;
    std::string stdout_text = {};
  };

  // Who runs the machine's program. Another user (RunAs) reaches nothing of the tests' own
  // folders, which may be closed to all others (a checkout in a folder of mode 0700, say): a
  // machine for any user is made under /tmp, open to every user as a shared folder would be, and
  // holds a copy of the handler program of its own, as it holds one of the program.
  enum class RunBy { kThisUser, kAnyUser };

  // `store_folder`: the folder of the shared store; empty for one of the machine's own.
  explicit Machine(const std::string& store_folder = "", RunBy run_by = RunBy::kThisUser)
      : machine_(REPORT_RULE_INSTALLER_PATH, run_by == RunBy::kAnyUser ? "/tmp" : ""),
        handler_(run_by == RunBy::kAnyUser ? machine_.File(std::string(os::FileNameOf(kNotifier)))
                                           : kNotifier),
        store_(store_folder.empty() ? machine_.File("shared") : store_folder) {
    if (run_by == RunBy::kAnyUser) {
      std::filesystem::permissions(machine_.dir().path(), std::filesystem::perms::all);
      std::filesystem::copy_file(kNotifier, handler_);
    }
    WriteUpdate(R"(<?xml version="1.0" encoding="utf-8"?><ReportEvents>)"
                R"(<rule ruleId="R1" practiceCode="X" provider="p"/>)"
                "</ReportEvents>");
  }

  // `text` with "$DIR" replaced by the machine's folder, "$INI" by the client INI and "$UPDATE"
  // by the update file. The '/' of a path that goes on from "$DIR" become the platform's
  // separator ('\' on Windows), as in the paths that the program joins itself.
  std::string Expand(std::string text) const {
    const std::pair<std::string, std::string> names[] = {{"$DIR", machine_.dir().path().string()},
                                                         {"$INI", machine_.ClientIniFile()},
                                                         {"$UPDATE", machine_.UpdateFile()}};
    const char separator = os::JoinPath("a", "b")[1];
    for (const auto& [name, value] : names) {
      for (size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += value.size()) {
        text.replace(at, name.size(), value);
        if (name != "$DIR") continue;
        for (size_t c = at + value.size(); c < text.size() && IsPathCharacter(text[c]); ++c) {
          if (text[c] == '/') text[c] = separator;
        }
      }
    }
    return text;
  }

  // Sets the environment variable `name` to `value` for this machine's runs.
  void SetEnvironment(const std::string& name, const std::string& value) {
    environment_[name] = value;
  }

  // The client INI: the store's folder and `shared_files` ("Key=value" lines) in
  // [SharedFiles], the handler's command, then `sections`.
  void WriteClientIni(const std::string& sections, const std::string& shared_files = "") {
    machine_.WriteClientIni("[SharedFiles]\nDirectory=" + store_ + "\n" + Expand(shared_files) +
                            "[ReportEventHandler]\nCommand=" + command_ + "\n" + Expand(sections));
  }

  // The [ReportEventHandler] Command that WriteClientIni writes from now on, in place of the
  // handler program's path alone.
  void SetHandlerCommand(const std::string& command) { command_ = command; }

  // The handler program that the client INI names.
  const std::string& Handler() const { return handler_; }

  void WriteFile(const std::string& name, const std::string& text) {
    os::WriteFile(machine_.File(name), Expand(text));
  }

  // Replaces the update file ("$UPDATE") with `text`, as it is.
  void WriteUpdate(const std::string& text) { machine_.WriteUpdate(text); }

  // Starts the program's copy with `arguments` in console mode. The caller owns the run; Finish
  // waits for it.
  os::ChildProcess Start(const Strings& arguments, const std::string& failing_code = "") {
    Strings argv = {machine_.Program()};
    for (const std::string& argument : arguments) argv.push_back(Expand(argument));
    return StartCommand(argv, failing_code);
  }

  // Runs the program's copy with `arguments` in console mode, and waits for it.
  Result Run(const Strings& arguments, const std::string& failing_code = "") {
    return Finish(Start(arguments, failing_code));
  }

  // The same as the user and group `id` (setpriv(1), which needs root), with no other groups,
  // on a machine for any user.
  Result RunAs(int id, const Strings& arguments, const std::string& failing_code = "") {
    const std::string as = std::to_string(id);
    Strings argv = {"setpriv", "--reuid=" + as, "--regid=" + as, "--clear-groups",
                    machine_.Program()};
    for (const std::string& argument : arguments) argv.push_back(Expand(argument));
    return Finish(StartCommand(argv, failing_code));
  }

  // The same on a terminal: script(1) runs it on a new pseudo-terminal, with no input, and
  // copies what the terminal shows to the result's stderr text (line breaks as CR LF).
  Result RunOnTerminal(const Strings& arguments, const std::string& failing_code = "") {
    std::string command = "'" + machine_.Program() + "'";
    for (const std::string& argument : arguments) command += " '" + Expand(argument) + "'";
    return Finish(StartCommand(
        {"sh", "-c", "exec script -qec \"$0\" /dev/null </dev/null >&2", command}, failing_code));
  }

  // Waits for a run of this machine, which must exit by itself.
  Result Finish(os::ChildProcess run) const {
    os::ChildProcess::Status status = run.Wait();
    EXPECT_TRUE(status.exited) << "killed by signal " << status.signal;
    return {status.exited ? status.code : -1, os::ReadFile(machine_.StderrFile()),
            os::ReadFile(machine_.StdoutFile())};
  }

  // What a run has written on stderr, and on stdout, so far.
  std::string StderrSoFar() const { return testkit::ContentOf(machine_.StderrFile()); }
  std::string StdoutSoFar() const { return testkit::ContentOf(machine_.StdoutFile()); }

  // The messages of the log's lines, each after its date-time text and the level Error.
  Strings LoggedMessages() const {
    Strings messages;
    for (const std::string& line : testkit::Lines(machine_.LogText(), "\r\n")) {
      size_t level = line.find(",Error,");
      EXPECT_NE(level, std::string::npos) << line;
      messages.push_back(level == std::string::npos ? line : line.substr(level + 7));
    }
    return messages;
  }

  // The log's lines, each ended by CR LF, with its date-time text checked and taken off: it must
  // be the platform's (os::DateTimeText in the environment's locale) for a second from `since`
  // up to now, followed by a comma.
  Strings LogLinesAfterTheirTime(std::time_t since) const {
    std::set<std::string> times;
    for (std::time_t t = since; t <= std::time(nullptr); ++t) {
      times.insert(os::DateTimeText(*std::localtime(&t)));
    }
    const std::string log = machine_.LogText();
    EXPECT_TRUE(log.empty() || log.ends_with("\r\n")) << log;
    Strings lines;
    for (const std::string& line : testkit::Lines(log, "\r\n")) {
      EXPECT_EQ(line.find('\n'), std::string::npos) << line;
      const size_t comma = line.find(',');
      EXPECT_TRUE(comma != std::string::npos && times.contains(line.substr(0, comma))) << line;
      lines.push_back(comma == std::string::npos ? line : line.substr(comma + 1));
    }
    return lines;
  }

  // The practice codes that the handler was told of, in order.
  Strings Notified() const { return testkit::Lines(testkit::ContentOf(notified_), "\n"); }

  // The practice code of each stored rule, in the document's order.
  Strings StoredCodes() const {
    Strings codes;
    testkit::ForEachStoredChild(
        testkit::ContentOf(os::JoinPath(store_, rules::kSharedDocumentFileName)),
        [&](pugi::xml_node rule) {
          if (std::string_view(rule.name()) == "rule") {
            codes.push_back(rule.attribute("practiceCode").value());
          }
        });
    return codes;
  }

  // Whether the store's folder exists: reading never creates it, the first write does.
  bool StoreTouched() const { return os::FileSize(store_).has_value(); }

 private:
  // Whether `c` may be part of a path that a test writes after "$DIR" (not a quote, a blank or
  // a colon, which end one in a message).
  static bool IsPathCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' ||
           c == '-' || (c & 0x80) != 0;
  }

  // Starts `argv` in the machine's environment in console mode, with the handler's record.
  os::ChildProcess StartCommand(const Strings& argv, const std::string& failing_code) {
    testkit::ProgramMachine::Environment environment = environment_;
    environment["NOTIFICATION_LOG"] = notified_;
    environment["NOTIFICATION_FAILING_CODE"] = failing_code;
    return machine_.Start(argv, testkit::ProgramMachine::Mode::kConsole, environment);
  }

  testkit::ProgramMachine machine_;
  const std::string handler_;
  const std::string store_;
  const std::string notified_ = machine_.File("notified");
  std::string command_ = handler_;
  testkit::ProgramMachine::Environment environment_;
};
