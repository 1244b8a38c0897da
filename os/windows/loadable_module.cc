#include "os/loadable_module.h"

#include <windows.h>

#include "base/exceptions.h"
#include "os/path.h"
#include "os/places.h"
#include "os/process.h"
#include "wide.h"

namespace os {

namespace {

// A DLL named alone is looked for where the system looks for one, less the working folder: in
// the system folder, the Windows folder and the folders of PATH, in that order; the first one
// found is loaded by its full path.
HMODULE LoadFromSearchPath(const std::string& file) {
  std::wstring system(MAX_PATH, L'\0');
  system.resize(::GetSystemDirectoryW(system.data(), MAX_PATH));
  std::wstring windows(MAX_PATH, L'\0');
  windows.resize(::GetWindowsDirectoryW(windows.data(), MAX_PATH));
  const std::wstring folders =
      system + L";" + windows + L";" + Widen(EnvironmentVariable("PATH").value_or(""));
  const std::wstring name = Widen(file);
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::SearchPathW(folders.c_str(), name.c_str(), nullptr,
                                       static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (length == 0) {
      ::SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    if (length < found.size()) {
      found.resize(length);
      break;
    }
    found.resize(length);  // the size needed, terminator included
  }
  return ::LoadLibraryExW(found.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE Load(const std::string& path) {
  // A module named by its path has the libraries that it needs looked for in its own folder
  // first, as a program has them looked for in the program's.
  if (path.find_first_of("\\/") == std::string::npos) return LoadFromSearchPath(path);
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

std::unique_ptr<LoadableModule> LoadSharedLibrary(std::string_view name, int version) {
  const std::string file = SharedLibraryFileName(name, version);
  const std::string beside = JoinPath(FolderOf(ExecutablePath()), file);
  // The loader's reason of a failed load, without the "Cannot load <path>: " before it.
  const auto reason = [](const base::Exception& e, const std::string& path) {
    return e.Message().substr(("Cannot load " + path + ": ").size());
  };
  std::string beside_reason;
  try {
    return std::make_unique<LoadableModule>(beside);
  } catch (const base::Exception& e) {
    beside_reason = reason(e, beside);
  }
  try {
    return std::make_unique<LoadableModule>(file);
  } catch (const base::Exception& e) {
    throw base::Exception("Cannot load " + file + ": not beside the program (" + beside + ": " +
                          beside_reason + ") nor on the DLL search path (" + reason(e, file) +
                          "); put " + file + " and the DLLs it needs beside the program");
  }
}

}  // namespace os
