// A machine of its own for whole-process runs of the built program: a folder that holds a copy
// of the program (so that the log file next to it is this machine's alone), $windir for the
// client INI, the update file, and the files that a run's stdout and stderr go to. Tests and
// benchmarks each add what they need on top: which store the client INI names, which handler
// program records the notification, how a run is timed.
//
// On Windows the client INI is in the Windows folder whatever the environment says (Wine's
// windir is always C:\windows): the machines of a process share that one file, the last one
// written counts, and the suites that use it run one at a time. A machine removes whatever is
// in the client INI's place when it goes.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "os/child_process.h"
#include "os/file_system.h"
#include "os/path.h"
#include "os/places.h"
#include "os/process.h"
#include "testkit/temp_dir.h"
#include "testkit/text.h"

namespace testkit {

class ProgramMachine {
 public:
  using Environment = std::map<std::string, std::string>;

  // How a run shows itself: on the console (no display of any kind), or in its window on Qt's
  // offscreen platform.
  enum class Mode { kConsole, kOffscreenWindow };

  // Sets the machine up in a new folder "<prefix>.XXXXXX" under `parent` (the system's
  // temporary folder when empty), with a copy of `program` under the same name and an empty
  // $windir (on Windows, the Windows folder as it is).
  explicit ProgramMachine(const std::string& program, const std::string& parent = "",
                          const std::string& prefix = "machine")
      : dir_(parent, prefix), program_(dir_.File(std::string(os::FileNameOf(program)))) {
    std::filesystem::copy_file(program, program_);
    if (kOwnWindir) std::filesystem::create_directory(windir_);
  }
  ~ProgramMachine() {
    std::error_code ignored;
    if (!kOwnWindir) std::filesystem::remove_all(ClientIniFile(), ignored);
  }
  ProgramMachine(const ProgramMachine&) = delete;
  ProgramMachine& operator=(const ProgramMachine&) = delete;

  const TempDir& dir() const { return dir_; }
  // The path of `name` in the machine's folder.
  std::string File(const std::string& name) const { return dir_.File(name); }
  // The program's copy, which a run starts.
  const std::string& Program() const { return program_; }
  const std::string& Windir() const { return windir_; }
  const std::string& UpdateFile() const { return update_; }
  const std::string& StdoutFile() const { return stdout_; }
  const std::string& StderrFile() const { return stderr_; }

  // Copies the window module at `module` beside the program's copy, where window mode looks
  // for it.
  void AddWindowModule(const std::string& module) const {
    std::filesystem::copy_file(module, File(std::filesystem::path(module).filename().string()));
  }

  // The client INI in $windir.
  std::string ClientIniFile() const { return os::JoinPath(windir_, "ORVClient.INI"); }
  void WriteClientIni(const std::string& text) const { os::WriteFile(ClientIniFile(), text); }

  // The update file, as it is.
  void WriteUpdate(const std::string& text) const { os::WriteFile(update_, text); }

  // The text of the program's log file, next to its copy; "" when there is none.
  std::string LogText() const { return ContentOf(File("report-rule-installer.log")); }

  // Starts `argv` (the program's copy, or a command that runs it) with this machine's $windir,
  // shown as `mode`, and `environment` on top; its stdout and stderr go to the machine's files.
  // The caller owns the run.
  os::ChildProcess Start(const std::vector<std::string>& argv, Mode mode,
                         const Environment& environment = {}) const {
    Environment all = {{"DISPLAY", ""},
                       {"WAYLAND_DISPLAY", ""},
                       {"QT_QPA_PLATFORM", mode == Mode::kOffscreenWindow ? "offscreen" : ""}};
    if (kOwnWindir) all["windir"] = windir_;
    for (const auto& [name, value] : environment) all[name] = value;
    return os::ChildProcess::Start(argv, all, {.stdout_file = stdout_, .stderr_file = stderr_});
  }

 private:
#ifdef _WIN32
  static constexpr bool kOwnWindir = false;
#else
  static constexpr bool kOwnWindir = true;
#endif

  TempDir dir_;
  const std::string program_;
  const std::string windir_ =
      kOwnWindir ? dir_.File("windows")
                 : os::EnvironmentVariable("windir").value_or(os::DefaultClientIniFolder());
  const std::string update_ = dir_.File("update.xml");
  const std::string stdout_ = dir_.File("stdout");
  const std::string stderr_ = dir_.File("stderr");
};

}  // namespace testkit
