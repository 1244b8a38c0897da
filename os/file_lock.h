// An exclusive lock of a file, held by this process from the take until the object goes.
//
// On Windows it is a LockFileEx lock of the file's first byte. On Linux it is two locks of one
// open file, taken in this order and both held: an exclusive flock, which is what installers of
// earlier versions take, so that they and this one still exclude each other while a fleet is
// upgraded; and an exclusive open-file-description lock (fcntl F_OFD_SETLK) of the first byte,
// which is what a Windows program's LockFileEx of that byte contends with: under Wine, whose
// server turns it into a POSIX byte-range lock of byte 0 (flock does not see those), and on an
// SMB share, where the client sends POSIX byte-range locks to the server as the SMB locks that
// Windows clients take. So Linux and Windows installers of one folder exclude each other. A file
// that this process may not open for writing (another user's, or on a read-only file system) is
// opened for reading and its first byte locked shared, which excludes only holders of an
// exclusive lock.
//
// The locked file is a companion that is never replaced, so that every process locks the same
// file whatever happens meanwhile to the file it guards. It is created when missing (mode 0666
// less the umask; on Windows with its folder's access) and then only opened. The lock goes with
// the process: a process that dies holding it frees it. The lock is held by the open file, so
// two locks of one process contend as two processes do.
//
// Failures throw base::EInOutError: "Cannot open the lock file <path>: <reason>" when the file
// cannot be opened or is no regular file (a link is not followed), the reason then naming what
// is there ("a socket, not a regular file", as os::NonRegularFileKind names it; for a link, what
// it leads to); "Cannot lock <path>: <reason>" when the lock call (or the timer that bounds a
// wait for it) fails.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace os {

class FileLock {
 public:
  // Blocks until the lock of the file at `path` is had. The open itself never waits.
  static FileLock Wait(const std::string& path);
  // The lock of the file at `path` when no other process holds it; nullopt when one does.
  static std::optional<FileLock> TryTake(const std::string& path);
  // As Wait, for at most `limit` (not at all when it is not positive): the lock once it is had,
  // nullopt when `limit` passed first. Of several processes waiting, the kernel gives the lock
  // to one when its holder lets go, and the others wait on, for that one.
  //
  // On POSIX systems the bound is a timer of this thread (timer_create, CLOCK_MONOTONIC) that
  // sends SIGALRM to this thread alone when `limit` has passed, and every 10 ms after that in
  // case one came just before a lock call began. For the length of the wait SIGALRM is caught by
  // a handler that does nothing, without SA_RESTART so that the lock call (the flock, then the
  // fcntl) returns, and is unblocked in this thread; the previous handler and mask are put back
  // at the end. So only one thread of a process may wait at a time, and not while the program
  // uses SIGALRM for something else.
  //
  // On Windows the wait is an overlapped LockFileEx, waited for at most `limit` and withdrawn
  // (CancelIoEx) when it has passed; a lock granted in that moment is kept. Any thread may wait.
  // Where the system cannot queue the request (Wine), the lock is tried every 10 ms instead.
  static std::optional<FileLock> WaitAtMost(const std::string& path,
                                            std::chrono::milliseconds limit);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Whether the file now at `path` is the one this object locked: false once that file was
  // removed or replaced, or when it cannot be examined. Never throws.
  bool IsStillAt(const std::string& path) const;

 private:
  // The open, locked file; each platform's file_lock.cc defines it. Closing it releases the lock.
  struct Held;
  struct HeldDeleter {
    void operator()(Held* held) const noexcept;
  };
  using HeldPointer = std::unique_ptr<Held, HeldDeleter>;
  explicit FileLock(HeldPointer held) : held_(std::move(held)) {}

  HeldPointer held_;
};

}  // namespace os
