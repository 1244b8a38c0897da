/*
 * Reads the INI keys one at a time and stops at the first that settles the choice, so Directory is
 * not even looked up once Connection has a value.
 */
#include "store/shared_file_service.h"

#include "os/ini_file.h"
#include "store/directory_store.h"
#include "store/postgres_store.h"

namespace store {

std::unique_ptr<os::ComObject> CreateSharedFileServiceFromIni(const std::string& client_ini_path) {
  std::string connection = os::ReadProfileString(client_ini_path, "SharedFiles", "Connection");
  if (!connection.empty()) return std::make_unique<PostgresStore>(connection);
  std::string folder = os::ReadProfileString(client_ini_path, "SharedFiles", "Directory");
  if (folder.empty()) folder = kDefaultSharedFilesDirectory;
  return std::make_unique<DirectoryStore>(std::move(folder));
}

}  // namespace store
