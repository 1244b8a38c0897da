#include "os/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "base/exceptions.h"
#include "base/quote.h"
#include "os/large_memory.h"
#include "os/unique_fd.h"

namespace os {

bool FileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

namespace {

[[noreturn]] void ThrowUnreadable(const std::string& path, std::string_view why, int error_code) {
  throw base::EInOutError("Cannot read " + base::QuotedPath(path) + ": " + std::string(why),
                          error_code);
}

}  // namespace

std::optional<std::string> NonRegularKindOfMode(unsigned mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something";
}

std::optional<std::string> NonRegularFileKind(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return NonRegularKindOfMode(info.st_mode);
}

std::optional<std::string> KindRefusedByOpen(const std::string& path, int error_code) {
  // Other failures (no permission, say) are said in the operating system's words, also for a
  // special file: its kind is then not why.
  if (error_code != ENXIO && error_code != ENODEV && error_code != EISDIR && error_code != ELOOP) {
    return std::nullopt;
  }
  return NonRegularFileKind(path);
}

std::optional<std::string> WhyUnreadable(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) {
    if (::access(path.c_str(), R_OK) == 0) return std::nullopt;
    return std::string(std::strerror(errno));
  }
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR) return std::nullopt;
  if (error != EACCES) return std::string(std::strerror(error));
  // Each folder on the way, from the top: the first that may not be searched is why.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::access(folder.c_str(), X_OK) != 0) {
      return std::string(std::strerror(errno)) + " (on " + base::QuotedPath(folder) + ")";
    }
  }
  return std::string(std::strerror(error));
}

std::optional<WriteRefusal> RefusesWrites(const std::string& path) {
  std::string folder = path.empty() ? "." : path;
  for (;;) {
    struct stat info;
    if (::stat(folder.c_str(), &info) == 0 || errno != ENOENT) break;
    const std::size_t slash = folder.find_last_of('/', folder.find_last_not_of('/'));
    if (slash == std::string::npos) {
      folder = ".";
      break;
    }
    folder = slash == 0 ? "/" : folder.substr(0, slash);
  }
  if (::access(folder.c_str(), W_OK | X_OK) == 0) return std::nullopt;
  return WriteRefusal{folder, errno};
}

std::optional<int> ReadRefusal(const std::string& path) {
  if (::access(path.c_str(), F_OK) != 0 || ::access(path.c_str(), R_OK) == 0) return std::nullopt;
  return errno;
}

std::string ReadFile(const std::string& path) {
  // Non-blocking, so that a FIFO without a writer cannot hold the open; the file's kind is then
  // checked on what was opened, not on a path that may change meanwhile.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    const int error = errno;
    if (std::optional<std::string> kind = KindRefusedByOpen(path, error)) {
      ThrowUnreadable(path, *kind + ", not a regular file", error);
    }
    base::ThrowSystemError("Cannot open %s for reading", path, error);
  }
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) base::ThrowSystemError("Cannot read %s", path, errno);
  if (std::optional<std::string> kind = NonRegularKindOfMode(info.st_mode)) {
    ThrowUnreadable(path, *kind + ", not a regular file", S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  }
  if (static_cast<std::uint64_t>(info.st_size) > kMaxReadSize) {
    ThrowUnreadable(path, "larger than 1 GiB", EFBIG);
  }
  std::string content;
  // Asked for before the first touch, which the resize below is. The byte beyond the end lets an
  // XML parse take the text over without growing it.
  content.reserve(static_cast<size_t>(info.st_size) + 1);
  AdviseHugePages(content.data(), content.capacity());
  content.resize(static_cast<size_t>(info.st_size));
  size_t filled = 0;
  // Whether the file ends where fstat said, or grew meanwhile, is seen by reading on into a
  // buffer of its own: growing `content` for that read would copy the whole text into a string
  // of twice its size, which for a large document costs more than the read itself.
  char beyond[65536];
  for (;;) {
    const bool full = filled == content.size();
    ssize_t n = full ? ::read(fd.get(), beyond, sizeof beyond)
                     : ::read(fd.get(), content.data() + filled, content.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      base::ThrowSystemError("Cannot read %s", path, errno);
    }
    if (n == 0) break;
    if (full) {
      // A file that grows while it is read is held to the same limit.
      if (content.size() + static_cast<size_t>(n) > kMaxReadSize) {
        ThrowUnreadable(path, "larger than 1 GiB", EFBIG);
      }
      content.append(beyond, static_cast<size_t>(n));
    }
    filled += static_cast<size_t>(n);
  }
  content.resize(filled);
  return content;
}

void WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      base::ThrowSystemError("Cannot write to %s", path, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

namespace {

// Opens `path` with `flags`, writes all of `data` and closes the file. A write error may only
// show at the close (a full disk on a network file system, say), so the close is checked.
void OpenWriteClose(const std::string& path, int flags, std::string_view open_operation,
                    std::string_view data) {
  // Non-blocking, so that a FIFO without a reader cannot hold the open (and a log line with it)
  // for ever; writes block again, as they do for any file.
  UniqueFd fd(::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!fd) {
    const int error = errno;
    // Only what open(2) cannot tell by itself is named: a folder says "Is a directory".
    std::optional<std::string> kind;
    if (error == ENXIO) kind = NonRegularFileKind(path);
    if (kind) {
      std::string operation(open_operation);
      operation.replace(operation.find("%s"), 2, base::QuotedPath(path));
      throw base::EInOutError(operation + ": " + *kind + ", not a regular file", error);
    }
    base::ThrowSystemError(open_operation, path, error);
  }
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status == -1 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) == -1) {
    base::ThrowSystemError(open_operation, path, errno);
  }
  WriteAll(fd.get(), data, path);
  if (int error = fd.Close(); error != 0) base::ThrowSystemError("Cannot close %s", path, error);
}

}  // namespace

void WriteFile(const std::string& path, std::string_view data) {
  OpenWriteClose(path, O_TRUNC, "Cannot open %s for writing", data);
}

void AppendToFile(const std::string& path, std::string_view data) {
  // One write keeps a line whole beside other appenders; WriteAll only finishes a short write.
  OpenWriteClose(path, O_APPEND, "Cannot open %s for appending", data);
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

std::optional<FileAccess> AccessOf(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileAccess{static_cast<unsigned>(info.st_mode & 07777),
                    static_cast<unsigned>(info.st_gid)};
}

bool CreateFileWithAccess(const std::string& path, const FileAccess& access) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return false;
  // The group first: giving a file away clears its set-id bits, which the mode then restores.
  // Either may be refused (a group this process is not in); the file then keeps what it got.
  if (::fchown(fd.get(), static_cast<uid_t>(-1), static_cast<gid_t>(access.group)) != 0) {
  }
  if (::fchmod(fd.get(), static_cast<mode_t>(access.mode)) != 0) {
  }
  return true;
}

void CreateFolders(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) base::ThrowSystemError("Cannot create the folder %s", path, error.value());
}

bool RenameFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace os
