/*
 * Maps settings to one concrete Store, which the caller then owns.
 */
#include "store/store.h"

#include "os/places.h"
#include "store/directory_store.h"
#include "store/postgres_store.h"

namespace store {

std::unique_ptr<Store> OpenStore(const StoreSettings& settings) {
  // Tested first, so a directory set alongside a connection string is ignored.
  if (!settings.connection.empty()) {
    return std::make_unique<PostgresStore>(settings.connection, settings.connection_name);
  }
  return std::make_unique<DirectoryStore>(
      settings.directory.empty() ? os::DefaultSharedFilesFolder() : settings.directory);
}

}  // namespace store
