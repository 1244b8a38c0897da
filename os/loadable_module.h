// A shared object loaded at run time, for the parts of the program that pull in large libraries
// (the window and its toolkit) which a run without them should not have to load at start.
//
// The module is loaded with every symbol resolved at once and kept until the object goes, or
// for the whole process after KeepLoaded (a module whose static objects still run at exit must
// not be unloaded before). One thread.
#pragma once

#include <string>

namespace os {

class LoadableModule {
 public:
  // Loads the shared object at `path` (on Windows a DLL, LoadLibraryExW; one named by a path
  // has the DLLs it needs looked for in its own folder first). Throws Exception "Cannot load
  // <path>: <the loader's reason>" when it cannot be loaded (missing, or a library it needs is
  // missing).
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

}  // namespace os
