// Stub: replaced by the Windows implementation.
#include "os/date_time.h"

#include "base/exceptions.h"

namespace os {
namespace {
[[noreturn]] void NotYet(const char* what) {
  throw base::Exception(std::string(what) + " is not built for Windows yet");
}
}  // namespace

std::string DateTimeText(const std::tm&, const char*) { NotYet("DateTimeText"); }
std::string DateTimeTextNow() { NotYet("DateTimeTextNow"); }

}  // namespace os
