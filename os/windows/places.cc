// Stub: replaced by the Windows implementation.
#include "os/places.h"

#include "base/exceptions.h"

namespace os {
namespace {
[[noreturn]] void NotYet(const char* what) {
  throw base::Exception(std::string(what) + " is not built for Windows yet");
}
}  // namespace

std::string DefaultClientIniFolder() { NotYet("DefaultClientIniFolder"); }
std::string DefaultSharedFilesFolder() { NotYet("DefaultSharedFilesFolder"); }

}  // namespace os
