#include "os/durable_file.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/exceptions.h"
#include "gathered_writes.h"
#include "os/path.h"
#include "wide.h"

namespace os {
namespace {

// The class of SetFileInformationByHandle that renames as POSIX systems do (Windows 10 1607 and
// later), by its value: the headers name it only for a newer _WIN32_WINNT.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// How long a rename by name is tried again while a reader has the old file open: the readers of
// this layer hold a file only while they read it.
constexpr int kRenameTries = 200;
constexpr DWORD kRenamePause = 5;  // milliseconds

// How often a name is drawn again when another file has the one drawn.
constexpr int kNameTries = 100;

// Six letters and digits in place of the "XXXXXX" at the end of `path_template`.
std::string DrawName(const std::string& path_template) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string path = path_template;
  for (std::size_t i = path.size() - 6; i < path.size(); ++i) {
    path[i] = kLetters[random() % (sizeof kLetters - 1)];
  }
  return path;
}

// A new file beside the one it is to replace, opened for writing (and for its rename). It is
// removed when destroyed, unless ReplaceTarget has renamed it into place.
class TemporaryFile {
 public:
  // `path_template` ends in "XXXXXX", which a drawn name replaces; the file is made only where
  // nothing is (CREATE_NEW).
  explicit TemporaryFile(const std::string& path_template) {
    DWORD code = ERROR_FILE_EXISTS;
    for (int i = 0; i < kNameTries && code == ERROR_FILE_EXISTS; ++i) {
      path_ = DrawName(path_template);
      file_.reset(::CreateFileW(WidePath(path_).c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (file_) return;
      code = ::GetLastError();
    }
    path_.clear();
    ThrowFileError("Cannot create a temporary file %s", path_template, code);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    file_.reset();
    if (!path_.empty()) ::DeleteFileW(WidePath(path_).c_str());
  }

  // Writes the text of `source` and makes it durable. Small pieces are gathered into writes of
  // up to a megabyte; a large piece goes as it is.
  void WriteAndSync(const TextSource& source) {
    WriteGathered(source, [&](std::string_view text) { WriteAllTo(file_.get(), text, path_); });
    if (!::FlushFileBuffers(file_.get())) {
      ThrowWindowsError("Cannot sync %s", path_, ::GetLastError());
    }
  }

  // Renames the file over `target` in one step and closes it; from then on it is no longer this
  // object's.
  void ReplaceTarget(const std::string& target) {
    const std::wstring wide_target = WidePath(target);
    if (!RenameOpenFile(wide_target)) {
      // Where the rename of an open file is not to be had (before Windows 10 1607, on FAT), the
      // file is closed and moved by name; a reader of the old file then makes it fail.
      if (DWORD code = file_.Close(); code != 0) ThrowWindowsError("Cannot close %s", path_, code);
      MoveOver(wide_target, target);
      path_.clear();
      return;
    }
    path_.clear();
    // The new name is the file's own metadata, which the flush writes through.
    if (!::FlushFileBuffers(file_.get())) {
      ThrowWindowsError("Cannot sync %s", target, ::GetLastError());
    }
    if (DWORD code = file_.Close(); code != 0) ThrowWindowsError("Cannot close %s", target, code);
  }

 private:
  // Moves the closed file over `target` by name. A reader that has the old file open makes the
  // move fail as a refusal would (ERROR_ACCESS_DENIED, or a sharing violation for one that does
  // not share deletion); that is tried again for about a second, a folder in the way is not.
  void MoveOver(const std::wstring& wide_target, const std::string& target) {
    const std::wstring wide_path = WidePath(path_);
    for (int i = 1;; ++i) {
      if (::MoveFileExW(wide_path.c_str(), wide_target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return;
      }
      const DWORD code = ::GetLastError();
      const DWORD attributes = ::GetFileAttributesW(wide_target.c_str());
      const bool folder =
          attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (i == kRenameTries || folder ||
          (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION)) {
        ThrowFileError("Cannot rename a temporary file to %s", target, code);
      }
      ::Sleep(kRenamePause);
    }
  }

  // Renames the open file over `target` as POSIX systems rename: a file that a reader still has
  // open (FILE_SHARE_DELETE) is replaced all the same, the reader keeping the old one. False
  // when the system or the file system cannot; throws when the rename itself fails.
  bool RenameOpenFile(const std::wstring& target) {
    const std::size_t name_bytes = target.size() * sizeof(wchar_t);
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, target.data(), name_bytes);
    if (::SetFileInformationByHandle(file_.get(), kFileRenameInfoEx, info,
                                     static_cast<DWORD>(buffer.size()))) {
      return true;
    }
    const DWORD code = ::GetLastError();
    if (code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED ||
        code == ERROR_INVALID_FUNCTION || code == ERROR_CALL_NOT_IMPLEMENTED) {
      return false;
    }
    ThrowFileError("Cannot rename a temporary file to %s", Narrow(target), code);
  }

  std::string path_;  // empty once there is no file to remove
  UniqueHandle file_;
};

// The file that `path` stands for: `path` itself, or the file at the end of the symbolic links
// (or junctions) that it is, so that the link stays and what it points to is replaced. A link
// that points nowhere is left as it is, and so is replaced by the file.
std::string FileBehindLinks(const std::string& path) {
  const std::wstring wide = WidePath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path;
  }
  const UniqueHandle file = OpenToLook(path);
  if (!file) return path;
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  const DWORD length = ::GetFinalPathNameByHandleW(file.get(), nullptr, 0, flags);
  if (length == 0) return path;
  std::wstring final_path(length, L'\0');
  const DWORD written = ::GetFinalPathNameByHandleW(file.get(), final_path.data(), length, flags);
  if (written == 0 || written >= length) return path;
  final_path.resize(written);
  return Narrow(final_path);
}

}  // namespace

void ReplaceFileDurably(const std::string& link_or_file, const TextSource& source) {
  const std::string path = FileBehindLinks(link_or_file);
  std::string folder(FolderOf(path));
  if (folder.empty()) folder = ".";
  TemporaryFile temporary(JoinPath(folder, "." + std::string(FileNameOf(path)) + ".tmp.XXXXXX"));
  temporary.WriteAndSync(source);
  temporary.ReplaceTarget(path);
  // NTFS journals the rename with the file's own metadata, which ReplaceTarget flushed; a
  // folder cannot be flushed as on POSIX systems.
}

}  // namespace os
