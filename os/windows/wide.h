// UTF-8 inside, UTF-16 at the edge: the conversions that every Windows call of this layer makes,
// and what its file calls share (the owner of a handle, the kind of an open file, the texts of
// failures). Private to os/windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace os {

// Every file of this layer is opened so that no other open waits for it or is refused because
// of it: readers never keep a writer, a replace or a removal out (FILE_SHARE_READ |
// FILE_SHARE_WRITE | FILE_SHARE_DELETE).
inline constexpr unsigned long kShareAll = 0x1 | 0x2 | 0x4;

// Owner of one handle of the system (a file's, an event's): closes it when destroyed. Null and
// INVALID_HANDLE_VALUE (what a failed CreateFileW returns) both stand for none.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(void* handle) { reset(handle); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  void* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset(void* handle = nullptr) noexcept;
  // Closes now and reports the result: 0, or the system error code of a failed close.
  unsigned long Close() noexcept;

 private:
  void* handle_ = nullptr;
};

// `text` (UTF-8) as UTF-16. Bytes that are no UTF-8 become U+FFFD. Never throws but for memory.
std::wstring Widen(std::string_view text);

// `text` (UTF-16) as UTF-8. A lone surrogate becomes U+FFFD. Never throws but for memory.
std::string Narrow(std::wstring_view text);

// `path` as the wide-character file API takes it, long paths included: a relative path is made
// absolute against the working folder, '/' become '\', and a path longer than MAX_PATH gets the
// prefix "\\?\" (or "\\?\UNC\" for "\\server\share\..."), so that it is not cut at 260
// characters. A path that starts with "\\?\" already is left alone. Never throws but for memory.
std::wstring WidePath(std::string_view path);

// The text of the system error `code` (GetLastError), without its final line break; "error
// <code>" when the system has no text for it.
std::string SystemErrorText(unsigned long code);

// The errno that stands for the system error `code` where callers look at one (ENOENT for a
// missing file or path, EACCES for a refusal, EEXIST, ENOSPC, ...); EIO for others.
int ErrnoOf(unsigned long code);

// Throws base::EInOutError as base::ThrowSystemError does with errno: "<format, its %s the quoted
// `subject`>: <reason>", the reason the C library's text of ErrnoOf(code) ("No such file or
// directory", the same words as on Linux) when there is one, else SystemErrorText(code); its
// error code ErrnoOf(code).
[[noreturn]] void ThrowWindowsError(const char* format, const std::string& subject,
                                    unsigned long code);

// The reason in a failure's message for the system error `code`, as ThrowWindowsError gives it.
std::string ReasonOf(unsigned long code);

// The errno for the system error `code` of a call on the file at `path`, as POSIX systems give
// it where Windows says less: ErrnoOf(code), but EISDIR (a folder refused to a write or a
// rename, where Windows says ERROR_ACCESS_DENIED) when a folder is at `path`, and ENOTDIR (where
// Windows says the path is not found) when a part of the way to it is a file.
int ErrnoAt(const std::string& path, unsigned long code);

// As ThrowWindowsError for a failed call on the file at `path`, with ErrnoAt's errno and its
// C library text ("Is a directory", "Not a directory") where that says more than ErrnoOf.
[[noreturn]] void ThrowFileError(const char* format, const std::string& path, unsigned long code);

// What the open file `handle` is when it is no regular file, named as os::NonRegularFileKind
// names it ("a folder", "a FIFO" for a pipe, "a device" for a character device such as NUL);
// nullopt for a regular file.
std::optional<std::string> NonRegularKindOfHandle(void* handle);

// Whether `path` names a pipe ("\\.\pipe\..."), which an open would connect to rather than
// look at.
bool IsPipePath(const std::wstring& path);

// Opens whatever stands at `path` (a folder too, after following links) without asking for any
// access, so that its kind, size and identity can be read even where its content may not be.
// Returns no handle when nothing is there or it cannot be opened (GetLastError says why), and
// for a pipe.
UniqueHandle OpenToLook(const std::string& path);

// Writes all of `data` to the open file `handle`, finishing short writes; `path` names the file
// in the message of the EInOutError thrown when a write fails ("Cannot write to <path>: ...").
void WriteAllTo(void* handle, std::string_view data, const std::string& path);

}  // namespace os
