// Stub: replaced by the Windows implementation.
#include "os/process.h"

#include "base/exceptions.h"

namespace os {
namespace {
[[noreturn]] void NotYet(const char* what) {
  throw base::Exception(std::string(what) + " is not built for Windows yet");
}
}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}
std::string ExecutablePath() { NotYet("ExecutablePath"); }
std::optional<std::string> EnvironmentVariable(const std::string&) {
  NotYet("EnvironmentVariable");
}
void SetEnvironmentVariable(const std::string&, const std::optional<std::string>&) {
  NotYet("SetEnvironmentVariable");
}
std::string HostName() { NotYet("HostName"); }
std::string AccountName() { NotYet("AccountName"); }
std::optional<std::string> GroupName(unsigned) { return std::nullopt; }
bool IsInGroup(unsigned) { return false; }
bool IsTerminal(int) { return false; }

}  // namespace os
