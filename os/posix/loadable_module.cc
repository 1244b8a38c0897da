/*
 * Keeps a shared object open for its owner's lifetime: the constructor loads it or throws, symbols
 * are looked up through the handle, and destruction closes it unless it is marked to stay loaded.
 */
#include "os/loadable_module.h"

#include <dlfcn.h>

#include "base/exceptions.h"
#include "os/places.h"

namespace os {

LoadableModule::LoadableModule(const std::string& path)
    : path_(path), handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) {
    const char* reason = ::dlerror();
    throw base::Exception("Cannot load " + path + ": " + (reason != nullptr ? reason : "unknown"));
  }
}

LoadableModule::~LoadableModule() {
  if (!keep_loaded_) ::dlclose(handle_);
}

void* LoadableModule::Address(const char* name) const {
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  // A symbol whose value is null counts as missing too.
  if (address == nullptr) throw base::Exception(path_ + " has no " + name);
  return address;
}

std::unique_ptr<LoadableModule> LoadSharedLibrary(std::string_view name, int version) {
  return std::make_unique<LoadableModule>(SharedLibraryFileName(name, version));
}

}  // namespace os
