#include "os/file_system.h"

#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/exceptions.h"
#include "base/quote.h"
#include "os/path.h"
#include "wide.h"

namespace os {
namespace {

[[noreturn]] void ThrowUnreadable(const std::string& path, std::string_view why, int error_code) {
  throw base::EInOutError("Cannot read " + base::QuotedPath(path) + ": " + std::string(why),
                          error_code);
}

// Whether GetLastError's `code` says that nothing is at the path, or that a part of the way to
// it is missing or no folder.
bool IsAbsence(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_INVALID_DRIVE || code == ERROR_DIRECTORY || code == ERROR_BAD_NETPATH ||
         code == ERROR_BAD_NET_NAME;
}

// Opens `path` to read it: a folder too, so that its kind is seen on what was opened.
UniqueHandle OpenForReading(const std::wstring& path) {
  return UniqueHandle(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Why this process may not read what stands at `path`: GetLastError of an open for reading;
// nullopt when it may, and when nothing is there.
std::optional<DWORD> ReadRefusalCode(const std::string& path) {
  const std::wstring wide = WidePath(path);
  if (IsPipePath(wide)) return std::nullopt;
  if (::GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (IsAbsence(code)) return std::nullopt;
    return code;
  }
  if (OpenForReading(wide)) return std::nullopt;
  const DWORD code = ::GetLastError();
  if (IsAbsence(code)) return std::nullopt;
  return code;
}

// Whether a folder stands at `path` (following links).
bool IsFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Makes the folder `path` (a wide path, no separator at its end) and its missing parents; 0 or
// the system's error code of the first folder that could not be made.
DWORD MakeFolders(const std::wstring& path) {
  // A root ("C:\", "\\server\share") cannot be made, only be there.
  if (IsFolder(path)) return 0;
  if (::CreateDirectoryW(path.c_str(), nullptr)) return 0;
  DWORD code = ::GetLastError();
  if (code == ERROR_ALREADY_EXISTS && IsFolder(path)) return 0;  // made by another meanwhile
  if (code != ERROR_PATH_NOT_FOUND && code != ERROR_FILE_NOT_FOUND) return code;
  const std::size_t separator = path.find_last_of(L'\\');
  if (separator == std::wstring::npos || separator == 0) return code;
  const std::wstring parent = path.substr(0, path.find_last_not_of(L'\\', separator) + 1);
  if (parent.empty() || parent.back() == L':' || parent.back() == L'?') return code;
  if (DWORD parent_code = MakeFolders(parent); parent_code != 0) return parent_code;
  if (::CreateDirectoryW(path.c_str(), nullptr)) return 0;
  code = ::GetLastError();
  return code == ERROR_ALREADY_EXISTS && IsFolder(path) ? 0 : code;
}

}  // namespace

bool FileExists(const std::string& path) {
  const UniqueHandle file = OpenToLook(path);
  return file && !NonRegularKindOfHandle(file.get());
}

std::optional<std::string> NonRegularKindOfMode(unsigned mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something";
}

std::optional<std::string> NonRegularFileKind(const std::string& path) {
  // A pipe is not opened to be looked at: that would connect to its server.
  if (IsPipePath(WidePath(path))) return "a FIFO";
  const UniqueHandle file = OpenToLook(path);
  if (!file) return std::nullopt;
  return NonRegularKindOfHandle(file.get());
}

std::optional<std::string> KindRefusedByOpen(const std::string& path, int error_code) {
  // The opens of this layer take folders and devices and look at what they opened; what
  // CreateFileW refuses for its kind alone is a folder opened for writing.
  if (error_code != EISDIR) return std::nullopt;
  return NonRegularFileKind(path);
}

std::optional<std::string> WhyUnreadable(const std::string& path) {
  // Windows lets every account pass through folders that it may not list (the "bypass traverse
  // checking" right), so a folder on the way is never why; the reason alone is given.
  if (std::optional<DWORD> code = ReadRefusalCode(path)) return ReasonOf(*code);
  return std::nullopt;
}

std::optional<int> ReadRefusal(const std::string& path) {
  if (std::optional<DWORD> code = ReadRefusalCode(path)) return ErrnoOf(*code);
  return std::nullopt;
}

std::optional<WriteRefusal> RefusesWrites(const std::string& path) {
  std::string folder = path.empty() ? "." : path;
  while (::GetFileAttributesW(WidePath(folder).c_str()) == INVALID_FILE_ATTRIBUTES &&
         IsAbsence(::GetLastError())) {
    std::string parent(FolderOf(folder));
    if (parent.empty()) parent = ".";
    if (parent == folder) break;
    folder = std::move(parent);
  }
  // An open that asks for the right to add files and folders is refused as a write would be,
  // and makes nothing. The read-only attribute of a folder is no refusal (Explorer marks
  // customised folders with it); a read-only volume refuses the open as a write would.
  const UniqueHandle handle(::CreateFileW(WidePath(folder).c_str(),
                                          FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY, kShareAll, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return WriteRefusal{folder, ErrnoOf(::GetLastError())};
  DWORD volume_flags = 0;
  if (::GetVolumeInformationByHandleW(handle.get(), nullptr, 0, nullptr, nullptr, &volume_flags,
                                      nullptr, 0) &&
      (volume_flags & FILE_READ_ONLY_VOLUME) != 0) {
    return WriteRefusal{folder, EROFS};
  }
  return std::nullopt;
}

std::string ReadFile(const std::string& path) {
  const std::wstring wide = WidePath(path);
  if (IsPipePath(wide)) ThrowUnreadable(path, "a FIFO, not a regular file", EINVAL);
  const UniqueHandle file = OpenForReading(wide);
  if (!file) ThrowFileError("Cannot open %s for reading", path, ::GetLastError());
  if (std::optional<std::string> kind = NonRegularKindOfHandle(file.get())) {
    ThrowUnreadable(path, *kind + ", not a regular file", *kind == "a folder" ? EISDIR : EINVAL);
  }
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.get(), &size)) {
    ThrowWindowsError("Cannot read %s", path, ::GetLastError());
  }
  if (static_cast<std::uint64_t>(size.QuadPart) > kMaxReadSize) {
    ThrowUnreadable(path, "larger than 1 GiB", EFBIG);
  }
  std::string content;
  // The byte beyond the end lets an XML parse take the text over without growing it.
  content.reserve(static_cast<std::size_t>(size.QuadPart) + 1);
  content.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t filled = 0;
  // A file that grew since its size was taken is read on into a buffer of its own, as on POSIX
  // systems, and held to the same limit.
  char beyond[65536];
  for (;;) {
    const bool full = filled == content.size();
    DWORD n = 0;
    const BOOL read = full ? ::ReadFile(file.get(), beyond, sizeof beyond, &n, nullptr)
                           : ::ReadFile(file.get(), content.data() + filled,
                                        static_cast<DWORD>(std::min<std::size_t>(
                                            content.size() - filled, std::size_t{1} << 30)),
                                        &n, nullptr);
    if (!read) ThrowWindowsError("Cannot read %s", path, ::GetLastError());
    if (n == 0) break;
    if (full) {
      if (content.size() + n > kMaxReadSize) ThrowUnreadable(path, "larger than 1 GiB", EFBIG);
      content.append(beyond, n);
    }
    filled += n;
  }
  content.resize(filled);
  return content;
}

void WriteAll(int fd, std::string_view data, const std::string& path) {
  // The C run time's descriptor stands for a handle; writing to the handle keeps the bytes as
  // they are, whatever text mode the descriptor was opened in.
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) base::ThrowSystemError("Cannot write to %s", path, EBADF);
  WriteAllTo(handle, data, path);
}

namespace {

// Opens `path` for `access`, creating it when absent, writes all of `data` and closes the file,
// checking the close. `truncate`: what the file held goes first.
void OpenWriteClose(const std::string& path, DWORD access, bool truncate,
                    const char* open_operation, std::string_view data) {
  const std::wstring wide = WidePath(path);
  // A pipe is not opened: its server may never read, and the write would wait for it.
  if (IsPipePath(wide)) {
    std::string operation(open_operation);
    operation.replace(operation.find("%s"), 2, base::QuotedPath(path));
    throw base::EInOutError(operation + ": a FIFO, not a regular file", ENXIO);
  }
  UniqueHandle file(::CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) ThrowFileError(open_operation, path, ::GetLastError());
  // A device (NUL, say) takes the data as it is; only a file on a disk has an end to move.
  if (truncate && ::GetFileType(file.get()) == FILE_TYPE_DISK && !::SetEndOfFile(file.get())) {
    ThrowWindowsError(open_operation, path, ::GetLastError());
  }
  WriteAllTo(file.get(), data, path);
  if (DWORD code = file.Close(); code != 0) ThrowWindowsError("Cannot close %s", path, code);
}

}  // namespace

void WriteFile(const std::string& path, std::string_view data) {
  OpenWriteClose(path, GENERIC_WRITE, true, "Cannot open %s for writing", data);
}

void AppendToFile(const std::string& path, std::string_view data) {
  // With FILE_APPEND_DATA alone every write goes to the end of the file as it is then, so a line
  // stays whole beside other appenders.
  OpenWriteClose(path, FILE_APPEND_DATA | SYNCHRONIZE, false, "Cannot open %s for appending", data);
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
  const UniqueHandle file = OpenToLook(path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !::GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::optional<FileAccess> AccessOf(const std::string&) { return std::nullopt; }

bool CreateFileWithAccess(const std::string& path, const FileAccess&) {
  // A new file inherits its folder's access control list, which is what FileAccess stands for
  // on POSIX systems; there are no bits to give it.
  return static_cast<bool>(
      UniqueHandle(::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

void CreateFolders(const std::string& path) {
  std::wstring wide = WidePath(path);
  while (wide.size() > 1 && wide.back() == L'\\' && wide[wide.size() - 2] != L':') {
    wide.pop_back();
  }
  if (DWORD code = MakeFolders(wide); code != 0) {
    ThrowFileError("Cannot create the folder %s", path, code);
  }
}

bool RenameFile(const std::string& from, const std::string& to) {
  if (::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return true;
  }
  errno = ErrnoOf(::GetLastError());
  return false;
}

}  // namespace os
