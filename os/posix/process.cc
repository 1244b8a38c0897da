/*
 * Answers questions about the running process and its surroundings: arguments, executable,
 * environment, host, user and groups. Each function asks the system afresh and keeps no state
 * between calls. Failures to read the executable's link or the host name, or to change the
 * environment, throw; account and group lookups fall back to a plain result instead.
 */
#include "os/process.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/exceptions.h"

namespace os {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  // With argc 0 there is no program name to skip, and the range is empty.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string ExecutablePath() {
  static constexpr char kSelf[] = "/proc/self/exe";
  // readlink does not say how long the target is; a result that fills the buffer may be cut.
  std::string path(256, '\0');
  for (;;) {
    ssize_t length = ::readlink(kSelf, path.data(), path.size());
    if (length < 0) base::ThrowSystemError("Cannot read the link %s", kSelf, errno);
    // Only a length below the buffer's size proves the target whole: 256 bytes in a buffer of 256
    // lead to another try with 512.
    if (static_cast<size_t>(length) < path.size()) {
      path.resize(static_cast<size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // Unset gives nullopt; a variable set to nothing gives an empty string.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void SetEnvironmentVariable(const std::string& name, const std::optional<std::string>& value) {
  // No value removes the variable; the 1 replaces a value already there.
  const int result = value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  if (result != 0) {
    base::ThrowSystemError("Cannot set the environment variable %s", name, errno);
  }
}

std::string HostName() {
  char name[HOST_NAME_MAX + 1];
  if (::gethostname(name, sizeof name) != 0) {
    int error = errno;
    throw base::EInOutError(std::string("Cannot read the host name: ") + std::strerror(error),
                            error);
  }
  name[HOST_NAME_MAX] = '\0';  // POSIX leaves a cut name without its terminator
  return name;
}

std::string AccountName() {
  const uid_t uid = ::geteuid();
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && *found->pw_name != '\0') {
    // The name points into the local buffer, so it must be copied before returning.
    return found->pw_name;
  }
  // An account without an entry, as well as a failed lookup, is named by its number.
  return std::to_string(uid);
}

std::optional<std::string> GroupName(unsigned group_id) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (::getgrgid_r(static_cast<gid_t>(group_id), &entry, buffer.data(), buffer.size(), &found) !=
          0 ||
      found == nullptr || found->gr_name == nullptr || *found->gr_name == '\0') {
    return std::nullopt;
  }
  return std::string(found->gr_name);
}

bool IsInGroup(unsigned group_id) {
  // The list from getgroups may leave out the effective group, so that one is compared first.
  if (::getegid() == static_cast<gid_t>(group_id)) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  // A failed second call gives -1, so the loop is skipped and the answer is false.
  for (int index = 0; index < got; ++index) {
    if (groups[static_cast<std::size_t>(index)] == static_cast<gid_t>(group_id)) return true;
  }
  return false;
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace os
