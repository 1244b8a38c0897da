#include "os/durable_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>

#include "base/exceptions.h"
#include "gathered_writes.h"
#include "os/file_system.h"
#include "os/unique_fd.h"

namespace os {
namespace {

// mkstemp makes files that only their owner may read; files replaced here are shared by the
// processes of several users, so they get the mode that open(..., 0666) would give them. The
// umask can only be read by setting it; the program has one thread, and the mask is put back at
// once.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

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
  void WriteAndSync(const TextSource& source) {
    if (::fchmod(fd_.get(), NewFileMode()) != 0) Fail("Cannot set the mode of %s");
    WriteGathered(source, [&](std::string_view text) { WriteAll(fd_.get(), text, path_); });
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
  UniqueFd fd_;
};

// Makes a rename in `folder` durable: the new directory entry is on disk when this returns.
void SyncFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd || ::fsync(fd.get()) != 0)
    base::ThrowSystemError("Cannot sync the folder %s", folder, errno);
}

// The file that `path` stands for: `path` itself, or the end of the chain of symbolic links that
// it is, a relative link taken from its own folder, so that the link stays and what it points to
// is replaced. A chain that goes round is left as it is, and so is one that cannot be read.
std::string FileBehindLinks(const std::string& path) {
  // As deep as the kernel follows links (MAXSYMLINKS).
  constexpr int kMaxLinks = 40;
  std::filesystem::path file(path);
  for (int links = 0; links < kMaxLinks; ++links) {
    std::error_code error;
    if (!std::filesystem::is_symlink(file, error)) return file.string();
    const std::filesystem::path target = std::filesystem::read_symlink(file, error);
    if (error) return path;
    file = target.is_absolute() ? target : file.parent_path() / target;
  }
  return path;
}

}  // namespace

void ReplaceFileDurably(const std::string& link_or_file, const TextSource& source) {
  const std::string path = FileBehindLinks(link_or_file);
  const std::filesystem::path target(path);
  std::string folder = target.parent_path().string();
  if (folder.empty()) folder = ".";
  TemporaryFile temporary(folder + "/." + target.filename().string() + ".tmp.XXXXXX");
  temporary.WriteAndSync(source);
  temporary.ReplaceTarget(path);
  SyncFolder(folder);
}

}  // namespace os
