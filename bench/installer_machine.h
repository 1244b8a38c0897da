// A machine of its own for whole-process runs of the built installer, in a benchmark's folder
// (testkit/program_machine.h): a copy of the program, $windir with the client INI naming the
// store, and the update file. A run is the program in console mode, installing the update
// for one practice without notification,
//   report-rule-installer <update file> /S /P:<practice code>
// or, to see what starting and ending the program costs, without arguments; it is measured from
// its start to its exit, with its peak resident memory. Another program run on the machine (a
// floor that works on the same store, bench/floor_process.cc) is started and measured the same
// way.
//
// The peak is wait4's ru_maxrss, which Linux starts at the resident size of the process that
// starts the child. A benchmark that holds the documents is at times bigger than the installer,
// so the installer is started by a launcher of no weight: this benchmark's executable run again
// with kLauncherSwitch (the caller's main hands such a run to RunLauncher). The launcher starts
// the program, times it, waits for it and writes what it measured to a report file.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/child_process.h"
#include "os/file_system.h"
#include "os/process.h"
#include "testkit/program_machine.h"
#include "timing.h"

namespace bench {

inline constexpr char kLauncherSwitch[] = "--launch";

// What one run of the program measured.
struct ProcessRun {
  double elapsed_ms = 0;
  long peak_rss_kb = 0;
};

// The launcher's side, for `<executable> --launch <report file> <program> [arguments...]`
// (`args` without the executable): runs the program in this process's environment and with its
// standard streams, and writes "<exited> <code> <signal> <milliseconds> <peak kB>" to the report
// file. Returns 0, or 2 for arguments it cannot use.
inline int RunLauncher(const std::vector<std::string>& args) {
  if (args.size() < 3 || args[0] != kLauncherSwitch) return 2;
  const std::vector<std::string> argv(args.begin() + 2, args.end());
  os::ChildProcess::Status status;
  const double ms = MillisecondsOf([&] { status = os::ChildProcess::Start(argv).Wait(); });
  std::ostringstream report;
  report << status.exited << ' ' << status.code << ' ' << status.signal << ' ' << ms << ' '
         << status.peak_rss_kb << '\n';
  os::WriteFile(args[1], report.str());
  return 0;
}

class InstallerMachine {
 public:
  // Sets the machine up in a new folder "<prefix>.XXXXXX" in `parent` with a copy of `program`,
  // the update text and a client INI whose [SharedFiles] section holds `shared_files`
  // ("Directory=..." or "Connection=...").
  InstallerMachine(const std::string& parent, const std::string& prefix, const std::string& program,
                   const std::string& update_text, const std::string& shared_files)
      : machine_(program, parent, prefix), shared_files_(shared_files) {
    machine_.WriteClientIni("[SharedFiles]\n" + shared_files + "\n");
    machine_.WriteUpdate(update_text);
  }

  const std::string& UpdateFile() const { return machine_.UpdateFile(); }
  // The client INI's line that names the store, as the constructor was given it.
  const std::string& SharedFiles() const { return shared_files_; }
  // What the last run wrote to stdout: the program's summary lines.
  std::string OutputText() const { return os::ReadFile(machine_.StdoutFile()); }

  // Installs the update for `practice_code` in one run of the program. Throws when the run
  // fails: an exit status other than 0, or any error output.
  ProcessRun Install(const std::string& practice_code) const {
    std::string error_text;
    const ProcessRun run =
        Run({machine_.Program(), UpdateFile(), "/S", "/P:" + practice_code}, error_text);
    if (!error_text.empty()) throw std::runtime_error("the installer failed: " + error_text);
    return run;
  }

  // Runs `command` (a program and its arguments) on this machine, started and measured as the
  // installer is. Throws when it does not exit with 0 or writes to stderr.
  ProcessRun Launch(const std::vector<std::string>& command) const {
    std::string error_text;
    const ProcessRun run = Run(command, error_text);
    if (!error_text.empty()) throw std::runtime_error(command[0] + " failed: " + error_text);
    return run;
  }

  // Starts one run installing the update for `practice_code`, straight from this process (no
  // launcher: the run's peak memory is not measured), for runs side by side. The caller waits
  // for it; ErrorText then holds what it wrote to stderr.
  os::ChildProcess StartInstall(const std::string& practice_code) const {
    return machine_.Start({machine_.Program(), UpdateFile(), "/S", "/P:" + practice_code},
                          testkit::ProgramMachine::Mode::kConsole);
  }
  std::string ErrorText() const { return os::ReadFile(machine_.StderrFile()); }

  // One run of the program without arguments, which only prints its usage line and exits with
  // 2: what starting and ending the program costs by itself.
  ProcessRun StartAlone() const {
    std::string usage;
    return Run({machine_.Program()}, usage, /*expected_code=*/2);
  }

 private:
  // Runs `command` (a program and its arguments) in console mode through the launcher and
  // returns what it measured, and the error output in `error_text`. Throws when the program
  // does not exit with `expected_code`.
  ProcessRun Run(const std::vector<std::string>& command, std::string& error_text,
                 int expected_code = 0) const {
    const std::string report = machine_.File("run.report");
    std::vector<std::string> argv = {os::ExecutablePath(), kLauncherSwitch, report};
    argv.insert(argv.end(), command.begin(), command.end());
    // The program's summary lines go to stdout; only stderr tells of a failure.
    os::ChildProcess::Status launcher =
        machine_.Start(argv, testkit::ProgramMachine::Mode::kConsole).Wait();
    error_text = os::ReadFile(machine_.StderrFile());
    if (!launcher.exited || launcher.code != 0) {
      throw std::runtime_error("the launcher failed: " + error_text);
    }
    std::istringstream measured(os::ReadFile(report));
    bool exited = false;
    int code = 0, signal = 0;
    ProcessRun run;
    measured >> exited >> code >> signal >> run.elapsed_ms >> run.peak_rss_kb;
    if (!measured || !exited || code != expected_code) {
      throw std::runtime_error(command[0] + " failed (exit status " + std::to_string(code) +
                               ", signal " + std::to_string(signal) + "): " + error_text);
    }
    return run;
  }

  testkit::ProgramMachine machine_;
  const std::string shared_files_;
};

}  // namespace bench
