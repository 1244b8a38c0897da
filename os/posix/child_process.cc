#include "os/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/exceptions.h"

namespace os {
namespace {

// The environment block for a child: this process's variables, except those that `overrides`
// sets, then the overrides. Each name appears once, since getenv takes the first of a name.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string name(text.substr(0, text.find('=')));
    if (!overrides.contains(name)) entries.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) {
    entries.emplace_back(name).append(1, '=').append(value);
  }
  return entries;
}

// The NULL-terminated pointer array that exec takes; it points into `texts`.
std::vector<char*> PointerArray(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The spawn attributes and file actions, destroyed on every path.
class SpawnSetup {
 public:
  explicit SpawnSetup(const ChildOutput& output) {
    ::posix_spawnattr_init(&attributes_);
    ::posix_spawn_file_actions_init(&actions_);
    RedirectTo(STDOUT_FILENO, output.stdout_file);
    RedirectTo(STDERR_FILENO, output.stderr_file);
    // The child starts clean: descriptors beyond stdin, stdout and stderr are closed, even those
    // opened without close-on-exec; no signal is blocked, and every signal has its default
    // action, also those this process ignores.
    ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    sigset_t signals;
    ::sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&attributes_, &signals);
    ::sigfillset(&signals);
    ::posix_spawnattr_setsigdefault(&attributes_, &signals);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  // The child opens `path` as `fd`; glibc reports an open that fails as a failed spawn.
  void RedirectTo(int fd, const std::string& path) {
    if (path.empty()) return;
    ::posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0666);
  }

  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

// Waits for `pid` to end, through interruptions by signals, and stores its wait status in
// `*status` and, when `usage` is not null, its resource usage in `*usage`. Returns false with
// errno set when wait4 fails.
bool WaitForExit(pid_t pid, int* status, rusage* usage = nullptr) {
  for (;;) {
    if (::wait4(pid, status, 0, usage) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

ChildProcess ChildProcess::Start(const std::vector<std::string>& argv,
                                 const std::map<std::string, std::string>& environment,
                                 const ChildOutput& output) {
  base::Assert(!argv.empty());
  std::vector<std::string> arguments = argv;
  std::vector<std::string> variables = ChildEnvironment(environment);
  std::vector<char*> argument_pointers = PointerArray(arguments);
  std::vector<char*> variable_pointers = PointerArray(variables);
  SpawnSetup setup(output);
  pid_t pid = -1;
  // glibc's posix_spawn waits until the child has called exec, and reports an exec that failed
  // (a missing program, one not executable) through its result.
  int error = ::posix_spawnp(&pid, arguments[0].c_str(), setup.actions(), setup.attributes(),
                             argument_pointers.data(), variable_pointers.data());
  if (error != 0) base::ThrowSystemError("Cannot start %s", argv[0], error);
  return ChildProcess(pid, nullptr, argv[0]);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), program_(std::move(other.program_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    KillAndReap();
    pid_ = std::exchange(other.pid_, -1);
    program_ = std::move(other.program_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { KillAndReap(); }

ChildProcess::Status ChildProcess::Wait() {
  base::Assert(pid_ > 0);  // called once
  int raw = 0;
  rusage usage{};
  if (!WaitForExit(pid_, &raw, &usage))
    base::ThrowSystemError("Cannot wait for %s", program_, errno);
  pid_ = -1;
  Status status;
  status.peak_rss_kb = usage.ru_maxrss;  // kilobytes on Linux
  if (WIFEXITED(raw)) {
    status.exited = true;
    status.code = WEXITSTATUS(raw);
  } else {
    status.signal = WTERMSIG(raw);
  }
  return status;
}

void ChildProcess::Kill() { Signal(SIGKILL); }

void ChildProcess::Signal(int signal) {
  // After Wait there is no child, and kill(-1, ...) would reach every process this user may
  // signal.
  base::Assert(pid_ > 0);
  if (::kill(pid_, signal) != 0)
    base::ThrowSystemError("Cannot send a signal to %s", program_, errno);
}

void ChildProcess::KillAndReap() noexcept {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int raw = 0;
  WaitForExit(std::exchange(pid_, -1), &raw);
}

}  // namespace os
