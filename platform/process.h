// Facts about the running process: where its executable lies, what its environment holds and
// the name of the computer it runs on.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The full path of the running executable, links resolved (read from /proc/self/exe). Throws
// EInOutError when the kernel does not give it.
std::string ExecutablePath();

// The value of the environment variable `name`; nullopt when it is not set (a variable set to
// the empty text gives ""). This is the program's one reader of the environment.
std::optional<std::string> EnvironmentVariable(const std::string& name);

// This computer's host name (gethostname). Throws EInOutError when the system does not give it.
std::string HostName();

}  // namespace platform
