#include "libpq_library.h"

#include <memory>

#include "os/loadable_module.h"

namespace store {
namespace {

// The major version of libpq's interface, which the library's file name carries on Linux.
constexpr int kLibPqVersion = 5;

LibPqFunctions Load() {
  const std::unique_ptr<os::LoadableModule> library = os::LoadSharedLibrary("pq", kLibPqVersion);
  LibPqFunctions functions;
#define RRI_LIBPQ_RESOLVE(name) functions.name = library->Symbol<decltype(&::name)>(#name);
  RRI_LIBPQ_FUNCTIONS(RRI_LIBPQ_RESOLVE)
#undef RRI_LIBPQ_RESOLVE
  library->KeepLoaded();
  return functions;
}

}  // namespace

const LibPqFunctions& LibPq() {
  static const LibPqFunctions functions = Load();
  return functions;
}

}  // namespace store
