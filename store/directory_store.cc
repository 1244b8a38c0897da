#include "store/directory_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "base/exceptions.h"
#include "base/format.h"
#include "os/durable_file.h"
#include "os/file_lock.h"
#include "os/file_system.h"
#include "os/local_file_system.h"
#include "os/path.h"
#include "os/process.h"

namespace store {
namespace {

// `name`, when it is a plain file name that no file of the store's own can have.
const std::string& CheckedName(const std::string& name) {
  if (name.empty() || name.front() == '.' || name.find('\0') != std::string::npos ||
      std::any_of(name.begin(), name.end(), os::IsPathSeparator)) {
    throw base::EOleSysError("Invalid shared file name \"" + name + "\"");
  }
  return name;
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

// The failure of a write that the folder refuses to this user, saying what would let it: the
// group that may write the folder, when this user is not in it. Names the store's folder, not
// the companion or temporary file that the refusal happened to meet first.
base::EInOutError NotWritable(const std::string& folder, const os::WriteRefusal& refusal) {
  std::string message = base::Format("Cannot write to the shared store \"%s\": %s",
                                     {folder, std::strerror(refusal.error_code)});
  if (refusal.folder != folder) message += base::Format(" (on \"%s\")", {refusal.folder});
  const std::optional<os::FileAccess> access = os::AccessOf(refusal.folder);
  if (refusal.error_code == EACCES && access && access->GroupMayWrite() &&
      !os::IsInGroup(access->group)) {
    if (std::optional<std::string> group = os::GroupName(access->group)) {
      message += base::Format(
          "; it is writable by the group %s (add the user to it: sudo adduser %s %s, then log "
          "in again)",
          {*group, os::AccountName(), *group});
    }
  }
  return base::EInOutError(message, refusal.error_code);
}

// Runs `operation`, which writes in `folder`; a refusal that the folder itself makes is thrown
// as NotWritable, any other failure as it is.
template <typename Operation>
auto Writing(const std::string& folder, Operation operation) {
  try {
    return operation();
  } catch (const base::EInOutError& error) {
    const int code = error.ErrorCode();
    if (code != EACCES && code != EPERM && code != EROFS) throw;
    if (std::optional<os::WriteRefusal> refusal = os::RefusesWrites(folder)) {
      throw NotWritable(folder, *refusal);
    }
    throw;
  }
}

// The lock of `name`, a name already checked, for a write: creates the folder, with its
// missing parents, and the companion file first.
os::FileLock LockForWrite(const std::string& folder, const std::string& name) {
  os::CreateFolders(folder);
  // The companion is never replaced, so every client locks the same inode, whatever writes do
  // to the named file meanwhile.
  return os::FileLock::Wait(os::JoinPath(folder, "." + name + ".flock"));
}

// A source of one piece, `text`.
TextSource WholeText(std::string_view text) {
  return [text](const std::function<void(std::string_view)>& sink) { sink(text); };
}

// Replaces the file `name` in `folder` with the text of `source` in one step, durably. The
// caller holds the name's lock, so no other write of the name runs meanwhile.
void ReplaceFile(const std::string& folder, const std::string& name, const TextSource& source) {
  os::ReplaceFileDurably(os::JoinPath(folder, name), source);
}

std::string SignOfLifePath(const std::string& folder, const std::string& name) {
  return os::JoinPath(folder, "." + name + ".live");
}

// The ".live" flock that a wait won, for the take that follows.
class WonFlock final : public Store::SignOfLife {
 public:
  explicit WonFlock(os::FileLock won) : life(std::move(won)) {}
  os::FileLock life;
};

// A hold of the lock `name`: the ".live" flock, and what the take wrote.
class DirectoryHold final : public Store::Hold {
 public:
  using Check = Store::Check;

  DirectoryHold(std::string folder, std::string name, std::string holder, os::FileLock life)
      : folder_(std::move(folder)),
        name_(std::move(name)),
        holder_(std::move(holder)),
        life_(std::move(life)) {}
  ~DirectoryHold() override {
    try {
      Release();
    } catch (...) {
      // The flock goes with `life_` all the same.
    }
  }

  Check Write(const std::string& name, const TextSource& source) override {
    base::Assert(life_.has_value());  // not after Release
    CheckedName(name);
    return Writing(folder_, [&] { return WriteUnderLock(name, source); });
  }

  Check Release() override {
    if (!life_) return {false, ""};
    // Given up when this call ends, whatever happens to the write: after the lock's text is
    // emptied, so that a taker never finds a free lock with this sign of life still on it.
    const std::optional<os::FileLock> life = std::move(life_);
    life_.reset();
    return Writing(folder_, [&] { return EmptyLock(*life); });
  }

 private:
  Check WriteUnderLock(const std::string& name, const TextSource& source) {
    // Lock before document: every client that holds both takes them in this order.
    os::FileLock lock = LockForWrite(folder_, name_);
    Check check{false, ReadOrEmpty(os::JoinPath(folder_, name_))};
    if (check.holder != holder_ || !HoldsSignOfLife()) return check;
    os::FileLock document = LockForWrite(folder_, name);
    ReplaceFile(folder_, name, source);
    check.still_held = true;
    return check;
  }

  // Empties the lock file when `life` is still its sign of life and it still names the holder.
  Check EmptyLock(const os::FileLock& life) {
    os::FileLock lock = LockForWrite(folder_, name_);
    Check check{false, ReadOrEmpty(os::JoinPath(folder_, name_))};
    if (!life.IsStillAt(SignOfLifePath(folder_, name_)) || check.holder != holder_) return check;
    ReplaceFile(folder_, name_, WholeText(""));
    check.still_held = true;
    return check;
  }

  // Whether the sign of life is held on the ".live" file that the folder holds now (one that was
  // removed or replaced is no sign of life).
  bool HoldsSignOfLife() const { return life_->IsStillAt(SignOfLifePath(folder_, name_)); }

  const std::string folder_;
  const std::string name_;
  const std::string holder_;
  std::optional<os::FileLock> life_;  // none after Release
};

}  // namespace

DirectoryStore::DirectoryStore(std::string folder) : folder_(std::move(folder)) {}

bool DirectoryStore::IsLocal() const { return os::IsOnLocalFileSystem(folder_); }

std::string DirectoryStore::ReadSharedFile(const std::string& name) {
  return ReadOrEmpty(os::JoinPath(folder_, CheckedName(name)));
}

void DirectoryStore::WriteSharedFile(const std::string& name, const std::string& text) {
  CheckedName(name);
  Writing(folder_, [&] {
    os::FileLock lock = LockForWrite(folder_, name);
    ReplaceFile(folder_, name, WholeText(text));
  });
}

void DirectoryStore::CheckWritable(const std::vector<std::string>& names) {
  for (const std::string& name : names) CheckedName(name);
  if (std::optional<os::WriteRefusal> refusal = os::RefusesWrites(folder_)) {
    throw NotWritable(folder_, *refusal);
  }
  // The companions are opened for reading, also to lock them; a file that is missing is made.
  for (const std::string& name : names) {
    for (const std::string& companion :
         {os::JoinPath(folder_, "." + name + ".flock"), SignOfLifePath(folder_, name)}) {
      if (std::optional<int> refusal = os::ReadRefusal(companion)) {
        base::ThrowSystemError("Cannot open the lock file %s", companion, *refusal);
      }
    }
  }
}

Store::Take DirectoryStore::TakeLock(const std::string& name, const std::string& holder,
                                     bool take_over, std::unique_ptr<SignOfLife> won) {
  return Writing(folder_,
                 [&] { return TakeLockInFolder(name, holder, take_over, std::move(won)); });
}

Store::Take DirectoryStore::TakeLockInFolder(const std::string& name, const std::string& holder,
                                             bool take_over, std::unique_ptr<SignOfLife> won) {
  // Taken first, so that a take that fails gives it up.
  std::optional<os::FileLock> life;
  if (won) {
    auto* flock = dynamic_cast<WonFlock*>(won.get());
    base::Assert(flock != nullptr);  // won by a wait of a folder store
    // One whose file was removed or replaced since is no sign of life anyone else would see.
    if (flock->life.IsStillAt(SignOfLifePath(folder_, name))) life = std::move(flock->life);
    won.reset();
  }
  os::FileLock lock = LockForWrite(folder_, CheckedName(name));
  if (!life) life = os::FileLock::TryTake(SignOfLifePath(folder_, name));
  Take take{TakeState::kHeldByLiveHolder, ReadOrEmpty(os::JoinPath(folder_, name)), nullptr};
  if (!life) {
    // A waiter that won the sign of life writes its name only once it has the name's flock.
    if (take.previous_holder.empty()) take.previous_holder = kNamelessHolder;
    return take;
  }
  if (!take.previous_holder.empty() && !take_over) {
    take.state = TakeState::kLeftBehind;
    return take;  // the sign of life goes with `life`: a waiter is no holder
  }
  ReplaceFile(folder_, name, WholeText(holder));
  take.hold = std::make_unique<DirectoryHold>(folder_, name, holder, std::move(*life));
  take.state = take.previous_holder.empty() ? TakeState::kTaken : TakeState::kTakenOver;
  return take;
}

Store::Wait DirectoryStore::WaitForHolder(const std::string& lock_name,
                                          std::chrono::milliseconds limit) {
  std::optional<os::FileLock> life;
  try {
    life = Writing(folder_, [&] {
      return os::FileLock::WaitAtMost(SignOfLifePath(folder_, CheckedName(lock_name)), limit);
    });
  } catch (const base::EInOutError& error) {
    if (error.ErrorCode() == ENOENT) return {true, nullptr};  // no folder: nobody's sign of life
    throw;
  }
  if (!life) return {false, nullptr};
  return {true, std::make_unique<WonFlock>(std::move(*life))};
}

}  // namespace store
