// Stub: replaced by the Windows implementation.
#include "os/loadable_module.h"

#include "base/exceptions.h"

namespace os {
namespace {
[[noreturn]] void NotYet(const char* what) {
  throw base::Exception(std::string(what) + " is not built for Windows yet");
}
}  // namespace

LoadableModule::LoadableModule(const std::string& path) : path_(path), handle_(nullptr) {
  NotYet("LoadableModule");
}
LoadableModule::~LoadableModule() = default;
void* LoadableModule::Address(const char*) const { NotYet("LoadableModule::Address"); }

}  // namespace os
