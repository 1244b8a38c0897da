// Starting another program and waiting for it.
//
// A program is started from an argument vector, never through a shell, so no argument is read
// as shell syntax. The ChildProcess object owns the running child: when it is destroyed while
// the child still runs, the child is killed and reaped, so no child outlives its owner
// unnoticed.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace os {

// Where a child's standard output and standard error go. An empty path leaves the stream this
// process's own; a path names a file that the child writes, created (mode 0666 less the umask)
// or emptied as the child starts.
struct ChildOutput {
  std::string stdout_file = {};
  std::string stderr_file = {};
};

class ChildProcess {
 public:
  struct Status {
    bool exited = false;  // ended by exit(); `code` holds its status
    int code = 0;
    int signal = 0;  // the signal that killed it, when it did not exit
    // The child's peak resident set size in kilobytes (wait4's ru_maxrss), its own children's
    // that it waited for included. Linux starts a child's figure at the starting process's
    // resident size: it is the child's own peak only when this process is the smaller one.
    // On Windows the child's own peak working set (GetProcessMemoryInfo); Wine gives 0.
    long peak_rss_kb = 0;
  };

  // Starts argv[0] (looked up in PATH when it holds no slash) with the arguments argv[1...],
  // the environment of this process with `environment` set on top of it. The child inherits
  // stdin, stdout, stderr (but those that `output` sends to files) and the working folder; no
  // other descriptor, no blocked signal and no ignored signal. Returns once the program runs.
  // Throws EInOutError "Cannot start "<program>": <cause>" when the program cannot be started,
  // also when an output file cannot be opened. `argv` must not be empty.
  //
  // On Windows, where a program gets one command line, the arguments are quoted so that
  // CommandLineToArgvW gives each back as it was; a program named without a folder is looked
  // for as CreateProcess looks for it (".exe" added). A batch file (.bat, .cmd) runs through
  // cmd.exe, which reads its command line as a command: an argument that cmd would change (one
  // that holds '"', '%' or a line break) is refused, the cause naming it. Only the three
  // standard handles are inherited; the child starts in a process group of its own.
  static ChildProcess Start(const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& environment = {},
                            const ChildOutput& output = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Blocks until the child ends, reaps it and returns how it ended and its peak memory. Call
  // once: a second call fails the assertion. Throws EInOutError when wait4 fails.
  Status Wait();
  // Ends the child at once, as a crash or a power cut would end it: SIGKILL; on Windows
  // TerminateProcess, after which Wait reports it as ended by SIGKILL (9). Only before Wait:
  // afterwards it fails the assertion. Throws EInOutError when the system refuses.
  void Kill();
  // Sends `signal` to the child (which may have ended but not yet been waited for). On Windows,
  // which has no signals, SIGINT, SIGBREAK and SIGTERM go to the child's process group as
  // Ctrl-Break, since Ctrl-C cannot be sent to one group; a handler of the one is a handler of
  // the other. A child that console events cannot reach (on another console, or on none; Wine
  // delivers none) gets the request through its StopSignals when it is this program, and is
  // otherwise ended as the system's handler of the event ends a process, which Wait reports as
  // SIGINT. Any other signal fails the assertion. Only before Wait, as Kill.
  void Signal(int signal);
  // The child's process id; -1 once it was waited for, or in an object moved from.
  int pid() const { return pid_; }

 private:
  ChildProcess(int pid, void* handle, std::string program)
      : pid_(pid), handle_(handle), program_(std::move(program)) {}
  // Kills a child still owned and reaps it; nothing when there is none.
  void KillAndReap() noexcept;

  int pid_ = -1;
  void* handle_ = nullptr;  // the process's handle where the system hands one out (Windows)
  std::string program_;     // argv[0], for messages
};

}  // namespace os
