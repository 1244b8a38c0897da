#include "os/file_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "base/exceptions.h"
#include "base/format.h"
#include "base/quote.h"
#include "os/file_system.h"
#include "os/unique_fd.h"

namespace os {

struct FileLock::Held {
  UniqueFd fd;  // closing it releases the lock
};

void FileLock::HeldDeleter::operator()(Held* held) const noexcept { delete held; }
namespace {

constexpr char kOpenFailure[] = "Cannot open the lock file %s";
constexpr char kLockFailure[] = "Cannot lock %s";

// After the first alarm, the next ones: a signal that comes between the check of the clock and
// the start of the flock is lost on it, and the next one ends it.
constexpr std::chrono::milliseconds kAlarmRepeat{10};

timespec ToTimespec(std::chrono::milliseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  return {static_cast<time_t>(seconds.count()),
          static_cast<long>(std::chrono::nanoseconds(duration - seconds).count())};
}

void IgnoreAlarm(int) {}

// SIGALRM sent to the calling thread alone once `limit` has passed, and every kAlarmRepeat
// after that, for as long as the object lives; meanwhile it is caught by a handler that does
// nothing, without SA_RESTART, so that a blocking call of the thread returns EINTR. The
// previous handler and the thread's previous mask are back when the object goes. Throws the
// lock's failure, for `path`, and then has changed nothing.
class ThreadAlarm {
 public:
  ThreadAlarm(std::chrono::milliseconds limit, const std::string& path) {
    struct sigaction wake {};
    wake.sa_handler = IgnoreAlarm;
    ::sigemptyset(&wake.sa_mask);
    if (::sigaction(SIGALRM, &wake, &previous_action_) != 0) {
      base::ThrowSystemError(kLockFailure, path, errno);
    }
    sigset_t alarm;
    ::sigemptyset(&alarm);
    ::sigaddset(&alarm, SIGALRM);
    ::pthread_sigmask(SIG_UNBLOCK, &alarm, &previous_mask_);
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGALRM;
    event._sigev_un._tid = ::gettid();  // glibc has no name of its own for the field
    const itimerspec when = {.it_interval = ToTimespec(kAlarmRepeat),
                             .it_value = ToTimespec(limit)};
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
      const int error = errno;
      RestoreSignal();
      base::ThrowSystemError(kLockFailure, path, error);
    }
    if (::timer_settime(timer_, 0, &when, nullptr) != 0) {
      const int error = errno;
      ::timer_delete(timer_);
      RestoreSignal();
      base::ThrowSystemError(kLockFailure, path, error);
    }
  }
  ThreadAlarm(const ThreadAlarm&) = delete;
  ThreadAlarm& operator=(const ThreadAlarm&) = delete;
  ~ThreadAlarm() {
    // A signal that the timer sent before it went is taken on the way back from timer_delete,
    // still by the handler that does nothing.
    ::timer_delete(timer_);
    RestoreSignal();
  }

 private:
  void RestoreSignal() noexcept {
    ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    ::sigaction(SIGALRM, &previous_action_, nullptr);
  }

  struct sigaction previous_action_ {};
  sigset_t previous_mask_{};
  timer_t timer_{};
};

// The open's failure for a file at `path` that is `kind` (a FIFO, say), not a regular file.
[[noreturn]] void ThrowNotRegular(const std::string& path, const std::string& kind,
                                  int error_code) {
  throw base::EInOutError(
      base::Format(kOpenFailure, {base::QuotedPath(path)}) + ": " + kind + ", not a regular file",
      error_code);
}

// Opens the file at `path` for reading and writing, creating it when missing; anything but a
// regular file is refused. A file that is there but may not be written (another user's, or on a
// read-only file system) is opened for reading only, which flock needs and a shared byte-range
// lock makes do with.
UniqueFd Open(const std::string& path) {
  constexpr int kFlags = O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  UniqueFd fd(::open(path.c_str(), O_RDWR | kFlags, 0666));
  if (!fd && (errno == EACCES || errno == EROFS))
    fd.reset(::open(path.c_str(), O_RDONLY | kFlags, 0666));
  if (!fd) {
    const int error = errno;
    if (std::optional<std::string> kind = KindRefusedByOpen(path, error)) {
      ThrowNotRegular(path, *kind, error);
    }
    base::ThrowSystemError(kOpenFailure, path, error);
  }
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) base::ThrowSystemError(kOpenFailure, path, errno);
  if (std::optional<std::string> kind = NonRegularKindOfMode(info.st_mode)) {
    ThrowNotRegular(path, *kind, EINVAL);
  }
  return fd;
}

// What one lock call did.
enum class Outcome { kHad, kHeldElsewhere, kInterrupted };

// One exclusive flock of the open file: blocking (`wait`) or not.
Outcome Flock(const UniqueFd& fd, bool wait, const std::string& path) {
  if (::flock(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return Outcome::kHad;
  if (errno == EINTR) return Outcome::kInterrupted;
  if (errno == EWOULDBLOCK && !wait) return Outcome::kHeldElsewhere;
  base::ThrowSystemError(kLockFailure, path, errno);
}

// One lock of the file's first byte, held by the open file (an open-file-description lock, so
// that two opens of one process contend as flock's do): exclusive on a file open for writing,
// shared on one open for reading only, which cannot have an exclusive one.
Outcome LockFirstByte(const UniqueFd& fd, bool wait, const std::string& path) {
  const int access = ::fcntl(fd.get(), F_GETFL);
  if (access < 0) base::ThrowSystemError(kLockFailure, path, errno);
  struct flock first_byte {};
  first_byte.l_type = (access & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
  first_byte.l_whence = SEEK_SET;
  first_byte.l_start = 0;
  first_byte.l_len = 1;
  if (::fcntl(fd.get(), wait ? F_OFD_SETLKW : F_OFD_SETLK, &first_byte) == 0) return Outcome::kHad;
  if (errno == EINTR) return Outcome::kInterrupted;
  if ((errno == EAGAIN || errno == EACCES) && !wait) return Outcome::kHeldElsewhere;
  base::ThrowSystemError(kLockFailure, path, errno);
}

// Both locks of the open file, the flock first: true when both were had; false when one was
// held elsewhere (not waiting), or when `gives_up`, asked after each interruption of a wait,
// said so. A flock had without the other goes with the file.
bool LockBoth(const UniqueFd& fd, bool wait, const std::string& path,
              const std::function<bool()>& gives_up) {
  for (Outcome (*lock)(const UniqueFd&, bool, const std::string&) : {Flock, LockFirstByte}) {
    for (;;) {
      const Outcome outcome = lock(fd, wait, path);
      if (outcome == Outcome::kHad) break;
      if (outcome == Outcome::kHeldElsewhere || gives_up()) return false;
    }
  }
  return true;
}

// Another signal is no reason to stop a wait without a limit.
bool NeverGivesUp() { return false; }

}  // namespace

FileLock FileLock::Wait(const std::string& path) {
  UniqueFd fd = Open(path);
  LockBoth(fd, true, path, NeverGivesUp);
  return FileLock(HeldPointer(new Held{std::move(fd)}));
}

std::optional<FileLock> FileLock::TryTake(const std::string& path) {
  UniqueFd fd = Open(path);
  if (!LockBoth(fd, false, path, NeverGivesUp)) return std::nullopt;
  return FileLock(HeldPointer(new Held{std::move(fd)}));
}

std::optional<FileLock> FileLock::WaitAtMost(const std::string& path,
                                             std::chrono::milliseconds limit) {
  if (limit <= std::chrono::milliseconds::zero()) return TryTake(path);
  UniqueFd fd = Open(path);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Not a series of tries: the kernel wakes a blocked lock call the moment the lock goes.
  ThreadAlarm alarm(limit, path);
  // Another signal is no reason to stop waiting; the alarm after the deadline is.
  const auto passed = [&] { return std::chrono::steady_clock::now() >= deadline; };
  if (!LockBoth(fd, true, path, passed)) return std::nullopt;
  return FileLock(HeldPointer(new Held{std::move(fd)}));
}

bool FileLock::IsStillAt(const std::string& path) const {
  struct stat held {};
  struct stat now {};
  if (::fstat(held_->fd.get(), &held) != 0) return false;
  if (::stat(path.c_str(), &now) != 0) return false;
  return held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

}  // namespace os
