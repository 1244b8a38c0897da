// Stub: replaced by the Windows implementation.
#include "os/file_lock.h"

#include "base/exceptions.h"

namespace os {
namespace {
[[noreturn]] void NotYet(const char* what) {
  throw base::Exception(std::string(what) + " is not built for Windows yet");
}
}  // namespace

struct FileLock::Held {};
void FileLock::HeldDeleter::operator()(Held* held) const noexcept { delete held; }
FileLock FileLock::Wait(const std::string&) { NotYet("FileLock::Wait"); }
std::optional<FileLock> FileLock::TryTake(const std::string&) { NotYet("FileLock::TryTake"); }
std::optional<FileLock> FileLock::WaitAtMost(const std::string&, std::chrono::milliseconds) {
  NotYet("FileLock::WaitAtMost");
}
bool FileLock::IsStillAt(const std::string&) const { return false; }

}  // namespace os
