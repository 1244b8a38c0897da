// Files of the local file system. Calls block; failures throw EInOutError naming the
// operation, the path and the operating system's error text.
#pragma once

#include <string>

namespace platform {

// True when a regular file (not a folder) exists at `path`, after following links.
bool FileExists(const std::string& path);

// The whole content of the file at `path`. Throws EInOutError when it cannot be opened or read.
std::string ReadFile(const std::string& path);

}  // namespace platform
