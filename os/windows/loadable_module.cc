#include "os/loadable_module.h"

#include <windows.h>

#include "base/exceptions.h"
#include "wide.h"

namespace os {

namespace {

HMODULE Load(const std::string& path) {
  // A module named by its path has the libraries that it needs looked for in its own folder
  // first, as a program has them looked for in the program's; a module named alone is looked
  // for where the system looks.
  if (path.find_first_of("\\/") == std::string::npos) {
    return ::LoadLibraryExW(Widen(path).c_str(), nullptr, 0);
  }
  std::wstring full(MAX_PATH, L'\0');
  const std::wstring wide = WidePath(path);
  const DWORD length =
      ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) {
    return ::LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  full.resize(length);
  return ::LoadLibraryExW(full.c_str(), nullptr,
                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

}  // namespace

LoadableModule::LoadableModule(const std::string& path) : path_(path), handle_(Load(path)) {
  if (handle_ == nullptr) {
    throw base::Exception("Cannot load " + path + ": " + SystemErrorText(::GetLastError()));
  }
}

LoadableModule::~LoadableModule() {
  if (!keep_loaded_) ::FreeLibrary(static_cast<HMODULE>(handle_));
}

void* LoadableModule::Address(const char* name) const {
  FARPROC address = ::GetProcAddress(static_cast<HMODULE>(handle_), name);
  if (address == nullptr) throw base::Exception(path_ + " has no " + name);
  return reinterpret_cast<void*>(address);
}

}  // namespace os
