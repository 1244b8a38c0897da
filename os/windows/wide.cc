#include "wide.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "base/exceptions.h"
#include "base/format.h"
#include "base/quote.h"
#include "os/path.h"

namespace os {

std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::wstring WidePath(std::string_view path) {
  std::wstring wide = Widen(path);
  if (wide.starts_with(L"\\\\?\\")) return wide;
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (wide.size() < MAX_PATH - 12) return wide;  // room for a file name that a call appends
  // The prefix turns off the system's own path parsing: the path must be absolute and whole.
  const DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return wide;
  std::wstring full(length, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return wide;
  full.resize(written);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string SystemErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return "error " + std::to_string(code);
  std::wstring text(buffer, length);
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  return Narrow(text);
}

int ErrnoOf(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    default:
      return EIO;
  }
}

void ThrowWindowsError(const char* format, const std::string& subject, unsigned long code) {
  const int error = ErrnoOf(code);
  if (error != EIO) base::ThrowSystemError(format, subject, error);
  throw base::EInOutError(
      base::Format(format, {base::QuotedPath(subject)}) + ": " + SystemErrorText(code), error);
}

std::string ReasonOf(unsigned long code) {
  const int error = ErrnoOf(code);
  return error != EIO ? std::string(std::strerror(error)) : SystemErrorText(code);
}

int ErrnoAt(const std::string& path, unsigned long code) {
  const auto attributes_of = [](std::string_view file) {
    return ::GetFileAttributesW(WidePath(file).c_str());
  };
  if (code == ERROR_ACCESS_DENIED) {
    const DWORD attributes = attributes_of(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return EISDIR;
    }
  } else if (code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY) {
    // The nearest part of the way that is there tells: a folder, and the rest is missing; a
    // file, and the path goes through it.
    std::string_view folder = path;
    for (std::string_view up = FolderOf(folder); !up.empty() && up != folder;
         up = FolderOf(folder)) {
      folder = up;
      const DWORD attributes = attributes_of(folder);
      if (attributes == INVALID_FILE_ATTRIBUTES) continue;
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
      break;
    }
  }
  return ErrnoOf(code);
}

void ThrowFileError(const char* format, const std::string& path, unsigned long code) {
  const int error = ErrnoAt(path, code);
  if (error != ErrnoOf(code)) base::ThrowSystemError(format, path, error);
  ThrowWindowsError(format, path, code);
}

void UniqueHandle::reset(void* handle) noexcept {
  if (handle_ != nullptr) ::CloseHandle(handle_);
  handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

unsigned long UniqueHandle::Close() noexcept {
  HANDLE handle = std::exchange(handle_, nullptr);
  return handle == nullptr || ::CloseHandle(handle) ? 0 : ::GetLastError();
}

std::optional<std::string> NonRegularKindOfHandle(void* handle) {
  switch (::GetFileType(handle)) {
    case FILE_TYPE_CHAR:
      return "a device";
    case FILE_TYPE_PIPE:
      return "a FIFO";
    case FILE_TYPE_DISK:
      break;
    default:
      return "something";
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return "a folder";
  }
  return std::nullopt;
}

bool IsPipePath(const std::wstring& path) {
  if (path.size() < 9) return false;
  std::wstring start = path.substr(0, 9);
  ::CharLowerBuffW(start.data(), static_cast<DWORD>(start.size()));
  return start == L"\\\\.\\pipe\\" || start == L"\\\\?\\pipe\\";
}

UniqueHandle OpenToLook(const std::string& path) {
  const std::wstring wide = WidePath(path);
  if (IsPipePath(wide)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return UniqueHandle();
  }
  // FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened at all.
  return UniqueHandle(::CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

void WriteAllTo(void* handle, std::string_view data, const std::string& path) {
  // One call writes at most what a DWORD counts; a gigabyte at a time stays far below that.
  constexpr std::size_t kMaxWrite = std::size_t{1} << 30;
  while (!data.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min(data.size(), kMaxWrite));
    if (!::WriteFile(handle, data.data(), size, &written, nullptr)) {
      ThrowWindowsError("Cannot write to %s", path, ::GetLastError());
    }
    data.remove_prefix(written);
  }
}

}  // namespace os
