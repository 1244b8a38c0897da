/*
 * Opens a shared library on construction, looks up its symbols by name and closes it on
 * destruction unless keep_loaded_ is set.
 */
#include "platform/loadable_module.h"

#include <dlfcn.h>

#include "platform/exceptions.h"

namespace platform {

LoadableModule::LoadableModule(const std::string& path)
    : path_(path), handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  // Throwing here means the destructor does not run, so dlclose is not called on the null handle.
  if (handle_ == nullptr) {
    const char* reason = ::dlerror();
    throw Exception("Cannot load " + path + ": " + (reason != nullptr ? reason : "unknown"));
  }
}

LoadableModule::~LoadableModule() {
  if (!keep_loaded_) ::dlclose(handle_);
}

void* LoadableModule::Address(const char* name) const {
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  if (address == nullptr) throw Exception(path_ + " has no " + name);
  return address;
}

}  // namespace platform
