// A socket file, as a server leaves one where a file is expected: for tests of what the program
// does when it meets one where it reads or locks a file. Not on Windows, whose folders hold no
// socket files.
#pragma once

#ifndef _WIN32

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace testkit {

// Binds a Unix domain socket to `path`, which must not be there yet, and closes it: the socket
// file stays, and every open() of it fails. The path is reached through its folder's
// descriptor, since a socket address holds little more than 100 bytes. Throws
// std::runtime_error when the socket cannot be made.
inline void MakeSocketFile(const std::string& path) {
  const std::filesystem::path where(path);
  const int folder = ::open(where.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const std::string name =
      "/proc/self/fd/" + std::to_string(folder) + "/" + where.filename().string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  int error = ENAMETOOLONG;
  if (folder >= 0 && fd >= 0 && name.size() < sizeof address.sun_path) {
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    error =
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
  } else if (folder < 0 || fd < 0) {
    error = errno;
  }
  if (fd >= 0) ::close(fd);
  if (folder >= 0) ::close(folder);
  if (error != 0) {
    throw std::runtime_error("cannot make a socket at " + path + ": " + std::strerror(error));
  }
}

}  // namespace testkit

#endif  // _WIN32
