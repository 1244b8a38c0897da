#include "store/directory_store.h"

#include <cerrno>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "base/exceptions.h"
#include "os/durable_file.h"
#include "os/file_lock.h"
#include "os/file_system.h"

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

// The text of the file at `path`; "" when there is none.
std::string ReadOrEmpty(const std::string& path) {
  try {
    return os::ReadFile(path);
  } catch (const base::EInOutError& error) {
    if (error.ErrorCode() == ENOENT) return "";
    throw;
  }
}

// The lock of `name`, a name already checked, for a write: creates the folder, with its
// missing parents, and the companion file first.
os::FileLock LockForWrite(const std::string& folder, const std::string& name) {
  os::CreateFolders(folder);
  // The companion is never replaced, so every client locks the same inode, whatever writes do
  // to the named file meanwhile.
  return os::FileLock::Wait(folder + "/." + name + ".flock");
}

// A source of one piece, `text`.
TextSource WholeText(std::string_view text) {
  return [text](const std::function<void(std::string_view)>& sink) { sink(text); };
}

// Replaces the file `name` in `folder` with the text of `source` in one step, durably. The
// caller holds the name's lock, so no other write of the name runs meanwhile.
void ReplaceFile(const std::string& folder, const std::string& name, const TextSource& source) {
  os::ReplaceFileDurably(folder + "/" + name, source);
}

std::string SignOfLifePath(const std::string& folder, const std::string& name) {
  return folder + "/." + name + ".live";
}

}  // namespace

DirectoryStore::DirectoryStore(std::string folder) : folder_(std::move(folder)) {}

std::string DirectoryStore::ReadSharedFile(const std::string& name) {
  return ReadOrEmpty(folder_ + "/" + CheckedName(name));
}

void DirectoryStore::WriteSharedFile(const std::string& name, const std::string& text) {
  os::FileLock lock = LockForWrite(folder_, CheckedName(name));
  ReplaceFile(folder_, name, WholeText(text));
}

Store::Take DirectoryStore::TakeLock(const std::string& name, const std::string& holder,
                                     bool take_over) {
  // First, so that a take that fails gives it up.
  std::optional<os::FileLock> life = WonSignOfLife(name);
  os::FileLock lock = LockForWrite(folder_, CheckedName(name));
  base::Assert(!signs_of_life_.contains(name));  // one take a hold
  if (!life) life = os::FileLock::TryTake(SignOfLifePath(folder_, name));
  Take take{TakeState::kHeldByLiveHolder, ReadOrEmpty(folder_ + "/" + name)};
  if (!life) {
    // A waiter that won the sign of life writes its name only once it has the name's flock.
    if (take.held.empty()) take.held = kNamelessHolder;
    return take;
  }
  if (!take.held.empty() && !take_over) {
    take.state = TakeState::kLeftBehind;
    return take;  // the sign of life goes with `life`: a waiter is no holder
  }
  ReplaceFile(folder_, name, WholeText(holder));
  signs_of_life_.emplace(name, std::move(*life));
  take.state = take.held.empty() ? TakeState::kTaken : TakeState::kTakenOver;
  return take;
}

bool DirectoryStore::WaitForHolder(const std::string& lock_name, std::chrono::milliseconds limit) {
  // Either would make it wait for itself.
  base::Assert(!signs_of_life_.contains(CheckedName(lock_name)) && !won_.contains(lock_name));
  std::optional<os::FileLock> life;
  try {
    life = os::FileLock::WaitAtMost(SignOfLifePath(folder_, lock_name), limit);
  } catch (const base::EInOutError& error) {
    if (error.ErrorCode() == ENOENT) return true;  // no folder, so nobody's sign of life
    throw;
  }
  if (!life) return false;
  won_.emplace(lock_name, std::move(*life));
  return true;
}

Store::Check DirectoryStore::WriteUnderLock(const std::string& name, const TextSource& source,
                                            const std::string& lock_name,
                                            const std::string& holder) {
  CheckedName(name);
  // Lock before document: every client that holds both takes them in this order.
  os::FileLock lock = LockForWrite(folder_, CheckedName(lock_name));
  Check check{false, ReadOrEmpty(folder_ + "/" + lock_name)};
  if (check.holder != holder || !HoldsSignOfLife(lock_name)) return check;
  os::FileLock document = LockForWrite(folder_, name);
  ReplaceFile(folder_, name, source);
  check.held = true;
  return check;
}

Store::Check DirectoryStore::ReleaseLock(const std::string& name, const std::string& holder) {
  os::FileLock lock = LockForWrite(folder_, CheckedName(name));
  won_.erase(name);
  // Given up when this call ends, whatever happens to the write: after the lock's text is
  // emptied, so that a taker never finds a free lock with this sign of life still on it.
  std::optional<os::FileLock> life;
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

std::optional<os::FileLock> DirectoryStore::WonSignOfLife(const std::string& name) {
  auto won = won_.extract(name);
  // One whose file was removed or replaced since is no sign of life anyone else would see.
  if (won.empty() || !won.mapped().IsStillAt(SignOfLifePath(folder_, name))) return std::nullopt;
  return std::move(won.mapped());
}

bool DirectoryStore::HoldsSignOfLife(const std::string& name) const {
  auto found = signs_of_life_.find(name);
  return found != signs_of_life_.end() && found->second.IsStillAt(SignOfLifePath(folder_, name));
}

}  // namespace store
