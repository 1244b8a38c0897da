#include "store/directory_store.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/exceptions.h"
#include "os/file_system.h"
#include "os/unique_fd.h"

namespace store {
namespace {

// `name`, when it is a plain file name that no file of the store's own can have.
const std::string& CheckedName(const std::string& name) {
  if (name.empty() || name.front() == '.' ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    throw base::EOleSysError("Invalid shared file name \"" + name + "\"");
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
    return os::ReadFile(path);
  } catch (const base::EInOutError& error) {
    if (error.ErrorCode() == ENOENT) return "";
    throw;
  }
}

// Opens (creating it when missing) the companion file at `path`, which is never replaced. The
// open never waits; anything but a regular file there is refused.
os::UniqueFd OpenCompanion(const std::string& path) {
  os::UniqueFd fd(
      ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (!fd) base::ThrowSystemError("Cannot open the lock file %s", path, errno);
  struct stat info;
  if (::fstat(fd.get(), &info) != 0)
    base::ThrowSystemError("Cannot open the lock file %s", path, errno);
  if (!S_ISREG(info.st_mode)) base::ThrowSystemError("Cannot open the lock file %s", path, EINVAL);
  return fd;
}

// Holds the exclusive flock of one name's companion file from construction to destruction.
// The companion is never replaced, so every client locks the same inode, whatever writes do
// to the named file meanwhile. Construction blocks until the lock is free.
class NameLock {
 public:
  explicit NameLock(const std::string& path) : fd_(OpenCompanion(path)) {
    while (::flock(fd_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) base::ThrowSystemError("Cannot lock %s", path, errno);
    }
  }

 private:
  os::UniqueFd fd_;  // closing it releases the lock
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
      base::ThrowSystemError("Cannot create a temporary file %s", path_template, error);
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  // Writes the text of `source`, gives the file its mode, and makes it durable and closed.
  // Small pieces are gathered into writes of up to a megabyte; a large piece goes as it is.
  void WriteAndSync(const ILockKeeper::TextSource& source) {
    if (::fchmod(fd_.get(), NewFileMode()) != 0) Fail("Cannot set the mode of %s");
    constexpr size_t kGathered = size_t{1} << 20;
    std::string gathered;
    auto flush = [&] {
      os::WriteAll(fd_.get(), gathered, path_);
      gathered.clear();
    };
    source([&](std::string_view piece) {
      if (gathered.size() + piece.size() > kGathered) flush();
      if (piece.size() >= kGathered) {
        os::WriteAll(fd_.get(), piece, path_);
      } else {
        if (gathered.capacity() < kGathered) gathered.reserve(kGathered);
        gathered.append(piece);
      }
    });
    flush();
    if (::fsync(fd_.get()) != 0) Fail("Cannot sync %s");
    if (int error = fd_.Close(); error != 0)
      base::ThrowSystemError("Cannot close %s", path_, error);
  }

  // Renames the file over `target` in one step; from then on it is no longer this object's.
  void ReplaceTarget(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      base::ThrowSystemError("Cannot rename a temporary file to %s", target, errno);
    }
    path_.clear();
  }

 private:
  [[noreturn]] void Fail(std::string_view operation) {
    base::ThrowSystemError(operation, path_, errno);
  }

  std::string path_;  // empty once there is no file to remove
  os::UniqueFd fd_;
};

// The flock of the sign of life at `path`, taken without waiting; an empty descriptor when
// another client holds it.
os::UniqueFd TrySignOfLife(const std::string& path) {
  os::UniqueFd fd = OpenCompanion(path);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return os::UniqueFd();
    if (errno != EINTR) base::ThrowSystemError("Cannot lock %s", path, errno);
  }
  return fd;
}

// Makes a rename in `folder` durable: the new directory entry is on disk when this returns.
void SyncFolder(const std::string& folder) {
  os::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd || ::fsync(fd.get()) != 0)
    base::ThrowSystemError("Cannot sync the folder %s", folder, errno);
}

// The lock of `name`, a name already checked, for a write: creates the folder, with its
// missing parents, and the companion file first.
NameLock LockForWrite(const std::string& folder, const std::string& name) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) base::ThrowSystemError("Cannot create the folder %s", folder, error.value());
  return NameLock(folder + "/." + name + ".flock");
}

// A source of one piece, `text`.
ILockKeeper::TextSource WholeText(std::string_view text) {
  return [text](const std::function<void(std::string_view)>& sink) { sink(text); };
}

// Replaces the file `name` in `folder` with the text of `source` in one step, durably. The
// caller holds the name's lock, so no other write of the name runs meanwhile.
void ReplaceFile(const std::string& folder, const std::string& name,
                 const ILockKeeper::TextSource& source) {
  TemporaryFile temporary(folder + "/." + name + ".tmp.XXXXXX");
  temporary.WriteAndSync(source);
  temporary.ReplaceTarget(folder + "/" + name);
  SyncFolder(folder);
}

std::string SignOfLifePath(const std::string& folder, const std::string& name) {
  return folder + "/." + name + ".live";
}

}  // namespace

DirectoryStore::DirectoryStore(std::string folder) : folder_(std::move(folder)) {}

void DirectoryStore::PrepareService(std::int32_t selector) {
  if (selector != 0) {
    throw base::EOleSysError("The shared file service offers no selector " +
                             std::to_string(selector));
  }
}

std::string DirectoryStore::ReadSharedFile(const std::string& name) {
  return ReadOrEmpty(folder_ + "/" + CheckedName(name));
}

std::int32_t DirectoryStore::WriteSharedFile(const std::string& name, const std::string& text) {
  NameLock lock = LockForWrite(folder_, CheckedName(name));
  ReplaceFile(folder_, name, WholeText(text));
  return 0;
}

std::string DirectoryStore::TakeIfFree(const std::string& name, const std::string& holder) {
  NameLock lock = LockForWrite(folder_, CheckedName(name));
  std::string held = ReadOrEmpty(folder_ + "/" + name);
  if (held.empty()) ReplaceFile(folder_, name, WholeText(holder));
  return held;
}

ILockKeeper::Take DirectoryStore::TakeLock(const std::string& name, const std::string& holder,
                                           bool take_over) {
  NameLock lock = LockForWrite(folder_, CheckedName(name));
  base::Assert(!signs_of_life_.contains(name));  // one take a hold
  os::UniqueFd life = TrySignOfLife(SignOfLifePath(folder_, name));
  Take take{TakeState::kHeldByLiveHolder, ReadOrEmpty(folder_ + "/" + name)};
  if (!life) return take;
  if (!take.held.empty() && !take_over) {
    take.state = TakeState::kLeftBehind;
    return take;  // the sign of life goes with `life`: a waiter is no holder
  }
  ReplaceFile(folder_, name, WholeText(holder));
  signs_of_life_.emplace(name, std::move(life));
  take.state = take.held.empty() ? TakeState::kTaken : TakeState::kTakenOver;
  return take;
}

ILockKeeper::Check DirectoryStore::WriteUnderLock(const std::string& name, const TextSource& source,
                                                  const std::string& lock_name,
                                                  const std::string& holder) {
  CheckedName(name);
  // Lock before document: every client that holds both takes them in this order.
  NameLock lock = LockForWrite(folder_, CheckedName(lock_name));
  Check check{false, ReadOrEmpty(folder_ + "/" + lock_name)};
  if (check.holder != holder || !HoldsSignOfLife(lock_name)) return check;
  NameLock document = LockForWrite(folder_, name);
  ReplaceFile(folder_, name, source);
  check.held = true;
  return check;
}

ILockKeeper::Check DirectoryStore::ReleaseLock(const std::string& name, const std::string& holder) {
  NameLock lock = LockForWrite(folder_, CheckedName(name));
  // Given up when this call ends, whatever happens to the write: after the lock's text is
  // emptied, so that a taker never finds a free lock with this sign of life still on it.
  os::UniqueFd life;
  if (auto found = signs_of_life_.find(name); found != signs_of_life_.end()) {
    const bool current = HoldsSignOfLife(name);
    life = std::move(found->second);
    signs_of_life_.erase(found);
    Check check{false, ReadOrEmpty(folder_ + "/" + name)};
    if (!current || check.holder != holder) return check;
    ReplaceFile(folder_, name, WholeText(""));
    check.held = true;
    return check;
  }
  return {false, ReadOrEmpty(folder_ + "/" + name)};
}

bool DirectoryStore::HoldsSignOfLife(const std::string& name) const {
  auto found = signs_of_life_.find(name);
  if (found == signs_of_life_.end()) return false;
  struct stat held {};
  struct stat now {};
  if (::fstat(found->second.get(), &held) != 0) return false;
  if (::stat(SignOfLifePath(folder_, name).c_str(), &now) != 0) return false;
  return held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

}  // namespace store
