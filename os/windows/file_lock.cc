#include "os/file_lock.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "base/exceptions.h"
#include "base/format.h"
#include "base/quote.h"
#include "wide.h"

namespace os {

struct FileLock::Held {
  UniqueHandle file;  // closing it releases the lock
};

// The lock goes with the handle's close too, but the system may take its time over that; the
// next holder should not.
void FileLock::HeldDeleter::operator()(Held* held) const noexcept {
  if (held != nullptr && held->file) {
    OVERLAPPED first_byte{};
    ::UnlockFileEx(held->file.get(), 0, 1, 0, &first_byte);
  }
  delete held;
}

namespace {

constexpr char kOpenFailure[] = "Cannot open the lock file %s";
constexpr char kLockFailure[] = "Cannot lock %s";

// The open's failure for a file at `path` that is `kind` (a folder, say), not a regular file.
[[noreturn]] void ThrowNotRegular(const std::string& path, const std::string& kind,
                                  int error_code) {
  throw base::EInOutError(
      base::Format(kOpenFailure, {base::QuotedPath(path)}) + ": " + kind + ", not a regular file",
      error_code);
}

// How a handle is opened: for calls that block the thread, or for requests that may go on
// after the call returned (FILE_FLAG_OVERLAPPED), which a bounded wait needs.
enum class Calls { kBlocking, kOverlapped };

// Opens the file at `path`, creating it when missing; anything but a regular file is refused, a
// link among them (it is opened itself, not followed, and named by what it leads to).
UniqueHandle Open(const std::string& path, Calls calls) {
  const std::wstring wide = WidePath(path);
  if (IsPipePath(wide)) ThrowNotRegular(path, "a FIFO", EINVAL);
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS |
                      FILE_FLAG_OPEN_REPARSE_POINT |
                      (calls == Calls::kOverlapped ? FILE_FLAG_OVERLAPPED : 0);
  UniqueHandle file(
      ::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_ALWAYS, flags, nullptr));
  if (!file) ThrowFileError(kOpenFailure, path, ::GetLastError());
  if (std::optional<std::string> kind = NonRegularKindOfHandle(file.get())) {
    ThrowNotRegular(path, *kind, *kind == "a folder" ? EISDIR : EINVAL);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file.get(), &info)) {
    ThrowWindowsError(kOpenFailure, path, ::GetLastError());
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    const UniqueHandle target = OpenToLook(path);
    std::optional<std::string> kind =
        target ? NonRegularKindOfHandle(target.get()) : std::optional<std::string>();
    ThrowNotRegular(path, kind.value_or("a symbolic link"), ELOOP);
  }
  return file;
}

// LockFileEx of the file's first byte with `flags` on a handle opened for blocking calls: true
// when the lock was had, false when LOCKFILE_FAIL_IMMEDIATELY found it held.
bool Lock(HANDLE file, DWORD flags, const std::string& path) {
  OVERLAPPED first_byte{};
  if (::LockFileEx(file, flags, 0, 1, 0, &first_byte)) return true;
  const DWORD code = ::GetLastError();
  if ((flags & LOCKFILE_FAIL_IMMEDIATELY) != 0 && code == ERROR_LOCK_VIOLATION) return false;
  ThrowWindowsError(kLockFailure, path, code);
}

// The status that marks a request as going on (STATUS_PENDING), as LockFileEx leaves it in the
// OVERLAPPED of a request that the system has queued.
constexpr ULONG_PTR kPending = 0x103;
// Polls of a bound wait where the system cannot queue the request (Wine, which says
// ERROR_IO_PENDING but drops the request): how long between tries.
constexpr std::chrono::milliseconds kPollInterval{10};

// One exclusive lock of the file's first byte, asked for on a handle opened for overlapped
// calls, whose request may go on in the system after LockFileEx returned; this object sees it
// settled (granted, refused or cancelled) before it goes.
class LockRequest {
 public:
  enum class Start { kGranted, kQueued, kNotQueued };

  LockRequest(HANDLE file, const std::string& path) : file_(file), path_(path) {
    event_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event_) ThrowWindowsError(kLockFailure, path_, ::GetLastError());
  }
  LockRequest(const LockRequest&) = delete;
  LockRequest& operator=(const LockRequest&) = delete;
  // A request still queued (a wait that failed) is withdrawn and settled; a lock granted in
  // that moment goes with the handle's close.
  ~LockRequest() {
    if (!queued_) return;
    ::CancelIoEx(file_, &overlapped_);
    ::WaitForSingleObject(event_.get(), INFINITE);
  }

  // Asks for the lock, to wait for it (`wait`) or not. kNotQueued: held elsewhere, and no
  // request goes on (not waiting, or a system that cannot queue one).
  Start Ask(bool wait) {
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_.get();
    // Another value than kPending, so that a request the system did not queue is seen.
    overlapped_.Internal = ~kPending;
    ::ResetEvent(event_.get());
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (::LockFileEx(file_, flags, 0, 1, 0, &overlapped_)) return Start::kGranted;
    const DWORD code = ::GetLastError();
    if (code == ERROR_IO_PENDING && overlapped_.Internal == kPending) {
      queued_ = true;
      return Start::kQueued;
    }
    if (code == ERROR_IO_PENDING) return GrantedUnmarked() ? Start::kGranted : Start::kNotQueued;
    if (code == ERROR_LOCK_VIOLATION) return Start::kNotQueued;
    ThrowWindowsError(kLockFailure, path_, code);
  }

  // Waits at most `limit` for the queued request: true when it was granted; false when the time
  // ran out first, the request then still queued.
  bool Settle(DWORD limit) {
    const DWORD waited = ::WaitForSingleObject(event_.get(), limit);
    if (waited == WAIT_TIMEOUT) return false;
    if (waited != WAIT_OBJECT_0) ThrowWindowsError(kLockFailure, path_, ::GetLastError());
    return Result();
  }

  // Tries the lock every kPollInterval until it is had (true) or `deadline` has passed.
  bool TryUntil(std::chrono::steady_clock::time_point deadline) {
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kPollInterval);
      if (Ask(false) == Start::kGranted) return true;
    }
    return false;
  }

  // Withdraws the queued request: true when the lock was granted all the same, in the moment
  // before the withdrawal (it is then held).
  bool Cancel() {
    ::CancelIoEx(file_, &overlapped_);
    return Result();
  }

 private:
  // For a request said to be pending but not marked so: whether the system held it after all
  // and granted it. The system is asked to withdraw it; one it held (the withdrawal succeeds, or
  // the request has just been settled) is waited for, and its OVERLAPPED is free again either
  // way, so that the next request may use it.
  bool GrantedUnmarked() {
    if (!::CancelIoEx(file_, &overlapped_) &&
        ::WaitForSingleObject(event_.get(), 0) != WAIT_OBJECT_0) {
      return false;
    }
    ::WaitForSingleObject(event_.get(), INFINITE);
    DWORD transferred = 0;
    return ::GetOverlappedResult(file_, &overlapped_, &transferred, FALSE);
  }

  // The queued request's outcome, waiting for it to be settled.
  bool Result() {
    DWORD transferred = 0;
    const BOOL granted = ::GetOverlappedResult(file_, &overlapped_, &transferred, TRUE);
    queued_ = false;
    if (granted) return true;
    const DWORD code = ::GetLastError();
    if (code == ERROR_OPERATION_ABORTED) return false;
    ThrowWindowsError(kLockFailure, path_, code);
  }

  HANDLE file_;
  const std::string& path_;
  UniqueHandle event_;
  OVERLAPPED overlapped_{};
  bool queued_ = false;
};

}  // namespace

FileLock FileLock::Wait(const std::string& path) {
  UniqueHandle file = Open(path, Calls::kBlocking);
  Lock(file.get(), LOCKFILE_EXCLUSIVE_LOCK, path);
  return FileLock(HeldPointer(new Held{std::move(file)}));
}

std::optional<FileLock> FileLock::TryTake(const std::string& path) {
  UniqueHandle file = Open(path, Calls::kBlocking);
  if (!Lock(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, path)) {
    return std::nullopt;
  }
  return FileLock(HeldPointer(new Held{std::move(file)}));
}

std::optional<FileLock> FileLock::WaitAtMost(const std::string& path,
                                             std::chrono::milliseconds limit) {
  if (limit <= std::chrono::milliseconds::zero()) return TryTake(path);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  UniqueHandle file = Open(path, Calls::kOverlapped);
  LockRequest request(file.get(), path);
  switch (request.Ask(true)) {
    case LockRequest::Start::kGranted:
      break;
    case LockRequest::Start::kQueued: {
      // The system grants the queued request the moment the holder lets go; the wait for it is
      // bounded, and a request still queued then is withdrawn.
      const auto milliseconds =
          static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(limit.count(), INFINITE - 1));
      if (!request.Settle(milliseconds) && !request.Cancel()) return std::nullopt;
      break;
    }
    case LockRequest::Start::kNotQueued:
      if (!request.TryUntil(deadline)) return std::nullopt;
      break;
  }
  return FileLock(HeldPointer(new Held{std::move(file)}));
}

bool FileLock::IsStillAt(const std::string& path) const {
  // A file that was removed while it was open stays, with no name that a new open finds, until
  // its last handle goes ("delete pending").
  FILE_STANDARD_INFO standard;
  if (!::GetFileInformationByHandleEx(held_->file.get(), FileStandardInfo, &standard,
                                      sizeof standard) ||
      standard.DeletePending) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION held;
  BY_HANDLE_FILE_INFORMATION now;
  const UniqueHandle file = OpenToLook(path);
  if (!file || !::GetFileInformationByHandle(held_->file.get(), &held) ||
      !::GetFileInformationByHandle(file.get(), &now)) {
    return false;
  }
  return held.dwVolumeSerialNumber == now.dwVolumeSerialNumber &&
         held.nFileIndexHigh == now.nFileIndexHigh && held.nFileIndexLow == now.nFileIndexLow;
}

}  // namespace os
