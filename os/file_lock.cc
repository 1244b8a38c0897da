#include "os/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/exceptions.h"

namespace os {
namespace {

constexpr char kOpenFailure[] = "Cannot open the lock file %s";

// Opens the file at `path`, creating it when missing; anything but a regular file is refused.
UniqueFd Open(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (!fd) base::ThrowSystemError(kOpenFailure, path, errno);
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) base::ThrowSystemError(kOpenFailure, path, errno);
  if (!S_ISREG(info.st_mode)) base::ThrowSystemError(kOpenFailure, path, EINVAL);
  return fd;
}

// flock with `operation`, repeated when a signal interrupts it. True when the lock was had,
// false when LOCK_NB found it held.
bool Lock(const UniqueFd& fd, int operation, const std::string& path) {
  while (::flock(fd.get(), operation) != 0) {
    if (errno == EWOULDBLOCK && (operation & LOCK_NB) != 0) return false;
    if (errno != EINTR) base::ThrowSystemError("Cannot lock %s", path, errno);
  }
  return true;
}

}  // namespace

FileLock FileLock::Wait(const std::string& path) {
  UniqueFd fd = Open(path);
  Lock(fd, LOCK_EX, path);
  return FileLock(std::move(fd));
}

std::optional<FileLock> FileLock::TryTake(const std::string& path) {
  UniqueFd fd = Open(path);
  if (!Lock(fd, LOCK_EX | LOCK_NB, path)) return std::nullopt;
  return FileLock(std::move(fd));
}

bool FileLock::IsStillAt(const std::string& path) const {
  struct stat held {};
  struct stat now {};
  if (::fstat(fd_.get(), &held) != 0) return false;
  if (::stat(path.c_str(), &now) != 0) return false;
  return held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

}  // namespace os
