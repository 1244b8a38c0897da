// An exclusive lock of a file (flock), held by this process from the take until the object goes.
//
// The locked file is a companion that is never replaced, so that every process locks the same
// inode whatever happens meanwhile to the file it guards. It is created when missing (mode 0666
// less the umask) and then only opened. The lock goes with the process: a process that dies
// holding it frees it.
//
// Failures throw base::EInOutError: "Cannot open the lock file <path>: <reason>" when the file
// cannot be opened or is no regular file (a link is not followed), "Cannot lock <path>:
// <reason>" when the lock call fails.
#pragma once

#include <optional>
#include <string>

#include "os/unique_fd.h"

namespace os {

class FileLock {
 public:
  // Blocks until the lock of the file at `path` is had. The open itself never waits.
  static FileLock Wait(const std::string& path);
  // The lock of the file at `path` when no other process holds it; nullopt when one does.
  static std::optional<FileLock> TryTake(const std::string& path);

  FileLock(FileLock&&) = default;
  FileLock& operator=(FileLock&&) = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Whether the file now at `path` is the one this object locked: false once that file was
  // removed or replaced, or when it cannot be examined. Never throws.
  bool IsStillAt(const std::string& path) const;

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;  // closing it releases the lock
};

}  // namespace os
