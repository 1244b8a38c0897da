#include "libpq_library.h"

#include "os/loadable_module.h"

namespace store {
namespace {

// The library's name with the major version of its interface, as the loader finds it without
// the development package.
constexpr char kLibPqFileName[] = "libpq.so.5";

LibPqFunctions Load() {
  os::LoadableModule library(kLibPqFileName);
  LibPqFunctions functions;
#define RRI_LIBPQ_RESOLVE(name) functions.name = library.Symbol<decltype(&::name)>(#name);
  RRI_LIBPQ_FUNCTIONS(RRI_LIBPQ_RESOLVE)
#undef RRI_LIBPQ_RESOLVE
  library.KeepLoaded();
  return functions;
}

}  // namespace

const LibPqFunctions& LibPq() {
  static const LibPqFunctions functions = Load();
  return functions;
}

}  // namespace store
