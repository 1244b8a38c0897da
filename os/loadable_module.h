// A shared object loaded at run time, for the parts of the program that pull in large libraries
// (the window and its toolkit) which a run without them should not have to load at start.
//
// The module is loaded with every symbol resolved at once and kept until the object goes, or
// for the whole process after KeepLoaded (a module whose static objects still run at exit must
// not be unloaded before). One thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace os {

class LoadableModule {
 public:
  // Loads the shared object at `path` (on Windows a DLL, LoadLibraryExW; one named by a path
  // has the DLLs it needs looked for in its own folder first; one named alone is looked for in
  // the system folder, the Windows folder and the folders of PATH, never the working folder).
  // Throws Exception "Cannot load <path>: <the loader's reason>" when it cannot be loaded
  // (missing, or a library it needs is missing).
  explicit LoadableModule(const std::string& path);
  LoadableModule(const LoadableModule&) = delete;
  LoadableModule& operator=(const LoadableModule&) = delete;
  ~LoadableModule();

  // The module then stays loaded until the process ends, whenever this object goes.
  void KeepLoaded() { keep_loaded_ = true; }

  // The address of the function named `name` (a C name), cast to `Function`. Throws Exception
  // "<path> has no <name>" when it has none.
  template <class Function>
  Function Symbol(const char* name) const {
    return reinterpret_cast<Function>(Address(name));
  }

 private:
  void* Address(const char* name) const;

  std::string path_;
  void* handle_;
  bool keep_loaded_ = false;
};

// The platform's shared library `name` of interface `version` (SharedLibraryFileName in
// os/places.h): on Linux "lib<name>.so.<version>" where the loader looks for it. On Windows
// "lib<name>.dll" beside the executable first, by its absolute path, and then as a module named
// alone, never in the working folder, where anyone who can write there could plant one. Throws
// Exception "Cannot load <file name>: <the loader's reason>"; on Windows the reason names both
// places and says to put the DLL beside the program.
std::unique_ptr<LoadableModule> LoadSharedLibrary(std::string_view name, int version);

}  // namespace os
