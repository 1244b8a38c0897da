// Stub: replaced by the Windows implementation.
#include "os/durable_file.h"

#include "base/exceptions.h"

namespace os {
namespace {
[[noreturn]] void NotYet(const char* what) {
  throw base::Exception(std::string(what) + " is not built for Windows yet");
}
}  // namespace

void ReplaceFileDurably(const std::string&, const TextSource&) { NotYet("ReplaceFileDurably"); }

}  // namespace os
