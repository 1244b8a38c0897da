// Which store a run uses, as the client INI says: a value that machine reads and store opens,
// apart from the store's interface so that whoever only reads settings does not pull it in.
#pragma once

#include <string>

namespace store {

// Where the shared files lie when the settings name no folder.
inline constexpr char kDefaultSharedFilesDirectory[] = "/var/lib/tessaly/shared";

struct StoreSettings {
  // A libpq connection string: the store is a PostgreSQL database. Wins over `directory`.
  std::string connection;
  // How messages name the setting that `connection` came from.
  std::string connection_name;
  // The folder of a folder store; kDefaultSharedFilesDirectory when empty.
  std::string directory;
};

}  // namespace store
