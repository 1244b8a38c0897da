/*
 * Tests a path with stat and reads a whole file with POSIX calls, going on until read reports the
 * end, whatever size fstat gave.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/exceptions.h"
#include "platform/unique_fd.h"

namespace platform {

bool FileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string ReadFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) ThrowSystemError("Cannot open %s for reading", path, errno);
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) ThrowSystemError("Cannot read %s", path, errno);
  std::string content;
  content.resize(static_cast<size_t>(info.st_size));
  size_t filled = 0;
  for (;;) {
    // read must never be offered zero bytes, since its 0 would pass for the end of the file. A
    // 10-byte file fills 10, grows the buffer to 65546, reads 0 and is cut back to 10.
    if (filled == content.size()) content.resize(content.size() + 65536);
    ssize_t n = ::read(fd.get(), content.data() + filled, content.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowSystemError("Cannot read %s", path, errno);
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  content.resize(filled);
  return content;
}

}  // namespace platform
