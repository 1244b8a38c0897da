/*
 * Picks the store behind the shared file service from two INI keys, the first non-empty one
 * winning, and hands the new object to the caller.
 */
#include "platform/shared_file_service.h"

#include "platform/directory_store.h"
#include "platform/ini_file.h"
#include "platform/postgres_store.h"

namespace platform {

std::unique_ptr<ComObject> CreateSharedFileService() {
  return CreateSharedFileServiceFromIni(ClientIniPath());
}

std::unique_ptr<ComObject> CreateSharedFileServiceFromIni(const std::string& client_ini_path) {
  std::string connection = ReadProfileString(client_ini_path, "SharedFiles", "Connection");
  if (!connection.empty()) return std::make_unique<PostgresStore>(connection);
  std::string folder = ReadProfileString(client_ini_path, "SharedFiles", "Directory");
  // A missing file, section or key reads as "", so this one test covers them all.
  if (folder.empty()) folder = kDefaultSharedFilesDirectory;
  return std::make_unique<DirectoryStore>(std::move(folder));
}

}  // namespace platform
