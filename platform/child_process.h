// Starting another program and waiting for it.
//
// A program is started from an argument vector, never through a shell, so no argument is read
// as shell syntax. The ChildProcess object owns the running child: when it is destroyed while
// the child still runs, the child is killed and reaped, so no child outlives its owner
// unnoticed.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace platform {

class ChildProcess {
 public:
  struct Status {
    bool exited = false;  // ended by exit(); `code` holds its status
    int code = 0;
    int signal = 0;  // the signal that killed it, when it did not exit
  };

  // Starts argv[0] (looked up in PATH when it holds no slash) with the arguments argv[1...],
  // the environment of this process with `environment` set on top of it. Throws EInOutError
  // "Cannot start "<program>": <cause>" when the program cannot be started.
  static ChildProcess Start(const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& environment = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Blocks until the child ends and returns how it ended. Call once.
  Status Wait();
  // Sends `signal` to the child.
  void Kill(int signal);
  pid_t pid() const { return pid_; }

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
};

}  // namespace platform
