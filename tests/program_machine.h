// A machine of its own for running the built program in console mode: a copy of the program in
// a temp folder (so that the log file next to it is this machine's alone), the client INI in
// $windir naming the store's folder and a recording report event handler, and the update file.
// What a run did is read back from the log, stderr, the stored document and the handler's
// record. Machines given the same store folder share one rule document, as computers do.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/child_process.h"
#include "os/file_system.h"
#include "rules/report_event_configuration.h"
#include "testkit/stored_document.h"
#include "testkit/temp_dir.h"

using Strings = std::vector<std::string>;

inline constexpr char kProgram[] = REPORT_RULE_INSTALLER_PATH;
inline constexpr char kNotifier[] = RRI_TEST_DATA_DIR "/append_notification.sh";

// The lines of `text`, each ended by `end`; text after the last end is no line.
inline Strings Lines(const std::string& text, const std::string& end) {
  Strings lines;
  for (size_t start = 0, at; (at = text.find(end, start)) != std::string::npos;
       start = at + end.size()) {
    lines.push_back(text.substr(start, at - start));
  }
  return lines;
}

inline std::string ReadIfThere(const std::string& path) {
  return std::filesystem::is_regular_file(path) ? os::ReadFile(path) : "";
}

class Machine {
 public:
  struct Result {
    int exit_code = -1;
    std::string stderr_text;
    std::string stdout_text = {};
  };

  // `store_folder`: the folder of the shared store; empty for one of the machine's own.
  explicit Machine(const std::string& store_folder = "")
      : store_(store_folder.empty() ? dir_.File("shared") : store_folder) {
    std::filesystem::copy_file(kProgram, program_);
    std::filesystem::create_directory(windir_);
    WriteUpdate(R"(<?xml version="1.0" encoding="utf-8"?><ReportEvents>)"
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
    os::WriteFile(windir_ + "/ORVClient.INI", "[SharedFiles]\nDirectory=" + store_ +
                                                  "\n[ReportEventHandler]\nCommand=" + kNotifier +
                                                  "\n" + Expand(sections));
  }

  void WriteFile(const std::string& name, const std::string& text) {
    os::WriteFile(dir_.File(name), Expand(text));
  }

  // Replaces the update file ("$UPDATE") with `text`, as it is.
  void WriteUpdate(const std::string& text) { os::WriteFile(update_, text); }

  // Starts the program's copy with `arguments` in console mode. The caller owns the run; Finish
  // waits for it.
  os::ChildProcess Start(const Strings& arguments, const std::string& failing_code = "") {
    Strings argv = {program_};
    for (const std::string& argument : arguments) argv.push_back(Expand(argument));
    return StartCommand(argv, failing_code);
  }

  // Runs the program's copy with `arguments` in console mode, and waits for it.
  Result Run(const Strings& arguments, const std::string& failing_code = "") {
    return Finish(Start(arguments, failing_code));
  }

  // The same on a terminal: script(1) runs it on a new pseudo-terminal, with no input, and
  // copies what the terminal shows to the result's stderr text (line breaks as CR LF).
  Result RunOnTerminal(const Strings& arguments, const std::string& failing_code = "") {
    std::string command = "'" + program_ + "'";
    for (const std::string& argument : arguments) command += " '" + Expand(argument) + "'";
    return Finish(StartCommand(
        {"sh", "-c", "exec script -qec \"$0\" /dev/null </dev/null >&2", command}, failing_code));
  }

  // Waits for a run of this machine, which must exit by itself and write nothing on stdout.
  Result Finish(os::ChildProcess run) const {
    os::ChildProcess::Status status = run.Wait();
    EXPECT_TRUE(status.exited) << "killed by signal " << status.signal;
    return {status.exited ? status.code : -1, os::ReadFile(stderr_), os::ReadFile(stdout_)};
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
    ForEachStoredChild(ReadIfThere(store_ + "/" + rules::kSharedDocumentFileName),
                       [&](pugi::xml_node rule) {
                         if (std::string_view(rule.name()) == "rule") {
                           codes.push_back(rule.attribute("practiceCode").value());
                         }
                       });
    return codes;
  }

  // Whether the store's folder exists: reading never creates it, the first write does.
  bool StoreTouched() const { return std::filesystem::exists(store_); }

 private:
  // Starts `argv` in the machine's environment, its output going to the machine's files.
  os::ChildProcess StartCommand(const Strings& argv, const std::string& failing_code) {
    const std::map<std::string, std::string> environment = {
        {"windir", windir_},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
        {"QT_QPA_PLATFORM", ""},
        {"NOTIFICATION_LOG", notified_},
        {"NOTIFICATION_FAILING_CODE", failing_code},
    };
    return os::ChildProcess::Start(argv, environment,
                                   {.stdout_file = stdout_, .stderr_file = stderr_});
  }

  TempDir dir_;
  const std::string program_ = dir_.File("report-rule-installer");
  const std::string windir_ = dir_.File("windows");
  const std::string store_;
  const std::string update_ = dir_.File("update.xml");
  const std::string notified_ = dir_.File("notified");
  const std::string stdout_ = dir_.File("stdout");
  const std::string stderr_ = dir_.File("stderr");
};
