// Stub: replaced by the Windows implementation.
#include "os/child_process.h"

#include "base/exceptions.h"

namespace os {
namespace {
[[noreturn]] void NotYet(const char* what) {
  throw base::Exception(std::string(what) + " is not built for Windows yet");
}
}  // namespace

ChildProcess ChildProcess::Start(const std::vector<std::string>&,
                                 const std::map<std::string, std::string>&, const ChildOutput&) {
  NotYet("ChildProcess::Start");
}
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), handle_(std::exchange(other.handle_, nullptr)) {}
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  pid_ = std::exchange(other.pid_, -1);
  handle_ = std::exchange(other.handle_, nullptr);
  return *this;
}
ChildProcess::~ChildProcess() = default;
ChildProcess::Status ChildProcess::Wait() { NotYet("ChildProcess::Wait"); }
void ChildProcess::Kill() { NotYet("ChildProcess::Kill"); }
void ChildProcess::Signal(int) { NotYet("ChildProcess::Signal"); }
void ChildProcess::KillAndReap() noexcept {}

}  // namespace os
