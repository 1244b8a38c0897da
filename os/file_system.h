// Files of the local file system. Calls block; unless a function says otherwise, failures throw
// EInOutError naming the operation, the path and the operating system's error text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// True when a regular file (not a folder) exists at `path`, after following links.
bool FileExists(const std::string& path);

// What stands at `path`, after following links, when it is something other than a regular
// file: "a folder", "a FIFO", "a device", "a socket"; nullopt when it is a regular file or
// nothing is there. Never throws.
std::optional<std::string> NonRegularFileKind(const std::string& path);

// What a file of mode `mode` (st_mode) is, named as NonRegularFileKind names it; nullopt for a
// regular file.
std::optional<std::string> NonRegularKindOfMode(unsigned mode);

// What stands at `path` when its kind is why an open of it failed with `error_code` (errno):
// open() refuses every socket and a device without a driver (ENXIO, ENODEV), a folder opened
// for writing (EISDIR), and a link where links are not followed (ELOOP; named by what it leads
// to). Named as NonRegularFileKind names it; nullopt for any other failure, and when a regular
// file or nothing is there. Never throws.
std::optional<std::string> KindRefusedByOpen(const std::string& path, int error_code);

// Why the file at `path` cannot be read by this process when something is in the way other than
// its absence: the operating system's reason, followed by the folder on the way to it where it
// stops when that folder is why, as in `Permission denied (on "/home/alice")` for a folder that
// this process may not search; the reason alone when the file itself may not be read. nullopt
// when nothing stands in the way, and when nothing is there (a missing part of the path, or one
// that is a file where a folder should be). Looks, never opens; never throws.
std::optional<std::string> WhyUnreadable(const std::string& path);

// Why this process may not read the file that is at `path` (access(2)): the errno that says so
// (EACCES, say); nullopt when it may, and when nothing is there. Looks, never opens; never throws.
std::optional<int> ReadRefusal(const std::string& path);

// The largest file that ReadFile reads.
inline constexpr std::uint64_t kMaxReadSize = std::uint64_t{1} << 30;

// The whole content of the regular file at `path`. The open never waits (for a FIFO's writer,
// say). Throws EInOutError when the file cannot be opened or read, when it is no regular file
// (`Cannot read "<path>": a FIFO, not a regular file`, and likewise for a folder, a device or a
// socket, which open() itself refuses), and when it is larger than kMaxReadSize
// (`Cannot read "<path>": larger than 1 GiB`). ErrorCode() is ENOENT only when nothing is there.
std::string ReadFile(const std::string& path);

// Writes all of `data` to the open file `fd`, finishing short writes; `path` names the file in
// the message of the EInOutError thrown when a write fails.
void WriteAll(int fd, std::string_view data, const std::string& path);

// Replaces the content of the file at `path` with `data`, creating the file when it is absent,
// and closes it, checking the close. Not atomic: a reader may see the file half written. A FIFO
// that no one reads fails at once (`Cannot open "<path>" for writing: a FIFO, not a regular
// file`, and a socket likewise) instead of waiting for a reader; devices are written.
void WriteFile(const std::string& path, std::string_view data);

// Appends `data` to the file at `path` with one write, creating the file (empty, mode 0666 less
// the umask) when it is absent, and closes it. Nothing stays open afterwards. Throws
// EInOutError when the open, the write or the close fails; nothing is retried. A FIFO that no
// one reads fails at once, and a socket is named, as for WriteFile.
void AppendToFile(const std::string& path, std::string_view data);

// The size in bytes of whatever `path` names (a file, a folder, after following links);
// nullopt when nothing is there or it cannot be examined. Never throws.
std::optional<std::uint64_t> FileSize(const std::string& path);

// Who may do what with a file: its permission bits and its group.
struct FileAccess {
  unsigned mode;  // the permission bits, set-id and sticky bits included
  unsigned group;

  bool GroupMayWrite() const { return (mode & 0020) != 0; }
};

// The access of the file that `path` names (after following links); nullopt when nothing is
// there or it cannot be examined, and always on Windows, whose files have no such bits. Never
// throws.
std::optional<FileAccess> AccessOf(const std::string& path);

// A folder that refuses this process the making and replacing of files in it, and the errno
// that says why (EACCES, EROFS, ...).
struct WriteRefusal {
  std::string folder;
  int error_code;
};

// Whether files can be made and replaced in the folder `path`, with the folders it needs made
// first when it is not there: asks of the folder itself, or else of the nearest folder above
// it that is there, whether this process may write and search it (access(2), so a read-only
// file system counts too). The refusing folder and why when it may not; nullopt when it may.
// Looks, never creates; never throws.
std::optional<WriteRefusal> RefusesWrites(const std::string& path);

// Creates an empty file at `path`, unless something is there already, with the permission bits
// and group of `access`, as far as this process may give them (the umask does not narrow them;
// a group this process may not give leaves its own). Returns whether it created the file. Never
// throws.
bool CreateFileWithAccess(const std::string& path, const FileAccess& access);

// Creates the folder `path` with its missing parents (mode 0777 less the umask); a folder that is
// there already is fine. Throws EInOutError "Cannot create the folder "<path>": <reason>".
void CreateFolders(const std::string& path);

// Renames `from` to `to`, replacing a file already named `to` in one step. Returns false when
// the rename fails (errno tells why); never throws, so callers that may ignore it say so.
bool RenameFile(const std::string& from, const std::string& to);

}  // namespace os
