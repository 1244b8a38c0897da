#include "platform/directory_store.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

// `name`, when it is a plain file name that no file of the store's own can have.
const std::string& CheckedName(const std::string& name) {
  if (name.empty() || name.front() == '.' ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    throw EOleSysError("Invalid shared file name \"" + name + "\"");
  }
  return name;
}

// mkstemp makes files that only their owner may read; the store is shared by the installers of
// several users, so new files get the mode that open(..., 0666) would give them. The umask can
// only be read by setting it; the program has one thread, and the mask is put back at once.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// The text of the file at `path`; "" when there is none.
std::string ReadOrEmpty(const std::string& path) {
  try {
    return ReadFile(path);
  } catch (const EInOutError& error) {
    if (error.ErrorCode() == ENOENT) return "";
    throw;
  }
}

// Holds the exclusive flock of one name's companion file from construction to destruction.
// The companion is never replaced, so every client locks the same inode, whatever writes do
// to the named file meanwhile. Construction blocks until the lock is free.
class NameLock {
 public:
  explicit NameLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666)) {
    if (!fd_) ThrowSystemError("Cannot open the lock file %s", path, errno);
    while (::flock(fd_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) ThrowSystemError("Cannot lock %s", path, errno);
    }
  }

 private:
  UniqueFd fd_;  // closing it releases the lock
};

// A new file beside the one it is to replace. It is removed when destroyed, unless
// ReplaceTarget has renamed it into place.
class TemporaryFile {
 public:
  // `path_template` ends in "XXXXXX", which mkstemp replaces to make a new name.
  explicit TemporaryFile(const std::string& path_template) : path_(path_template) {
    fd_.reset(::mkostemp(path_.data(), O_CLOEXEC));
    if (!fd_) {
      int error = errno;
      path_.clear();
      ThrowSystemError("Cannot create a temporary file %s", path_template, error);
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  // Writes all of `text`, gives the file its mode, and makes it durable and closed.
  void WriteAndSync(std::string_view text) {
    if (::fchmod(fd_.get(), NewFileMode()) != 0) Fail("Cannot set the mode of %s");
    WriteAll(fd_.get(), text, path_);
    if (::fsync(fd_.get()) != 0) Fail("Cannot sync %s");
    if (int error = fd_.Close(); error != 0) ThrowSystemError("Cannot close %s", path_, error);
  }

  // Renames the file over `target` in one step; from then on it is no longer this object's.
  void ReplaceTarget(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      ThrowSystemError("Cannot rename a temporary file to %s", target, errno);
    }
    path_.clear();
  }

 private:
  [[noreturn]] void Fail(std::string_view operation) { ThrowSystemError(operation, path_, errno); }

  std::string path_;  // empty once there is no file to remove
  UniqueFd fd_;
};

// Makes a rename in `folder` durable: the new directory entry is on disk when this returns.
void SyncFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd || ::fsync(fd.get()) != 0) ThrowSystemError("Cannot sync the folder %s", folder, errno);
}

// The lock of `name`, a name already checked, for a write: creates the folder, with its
// missing parents, and the companion file first.
NameLock LockForWrite(const std::string& folder, const std::string& name) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) ThrowSystemError("Cannot create the folder %s", folder, error.value());
  return NameLock(folder + "/." + name + ".flock");
}

// Replaces the file `name` in `folder` with `text` in one step, durably. The caller holds the
// name's lock, so no other write of the name runs meanwhile.
void ReplaceFile(const std::string& folder, const std::string& name, std::string_view text) {
  TemporaryFile temporary(folder + "/." + name + ".tmp.XXXXXX");
  temporary.WriteAndSync(text);
  temporary.ReplaceTarget(folder + "/" + name);
  SyncFolder(folder);
}

}  // namespace

DirectoryStore::DirectoryStore(std::string folder) : folder_(std::move(folder)) {}

void DirectoryStore::PrepareService(std::int32_t selector) {
  if (selector != 0) {
    throw EOleSysError("The shared file service offers no selector " + std::to_string(selector));
  }
}

std::string DirectoryStore::ReadSharedFile(const std::string& name) {
  return ReadOrEmpty(folder_ + "/" + CheckedName(name));
}

std::int32_t DirectoryStore::WriteSharedFile(const std::string& name, const std::string& text) {
  NameLock lock = LockForWrite(folder_, CheckedName(name));
  ReplaceFile(folder_, name, text);
  return 0;
}

std::string DirectoryStore::TakeIfFree(const std::string& name, const std::string& holder) {
  NameLock lock = LockForWrite(folder_, CheckedName(name));
  std::string held = ReadOrEmpty(folder_ + "/" + name);
  if (held.empty()) ReplaceFile(folder_, name, holder);
  return held;
}

}  // namespace platform
