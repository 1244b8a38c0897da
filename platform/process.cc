#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/exceptions.h"

namespace platform {

std::string ExecutablePath() {
  static constexpr char kSelf[] = "/proc/self/exe";
  // readlink does not say how long the target is; a result that fills the buffer may be cut.
  std::string path(256, '\0');
  for (;;) {
    ssize_t length = ::readlink(kSelf, path.data(), path.size());
    if (length < 0) ThrowSystemError("Cannot read the link %s", kSelf, errno);
    if (static_cast<size_t>(length) < path.size()) {
      path.resize(static_cast<size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace platform
