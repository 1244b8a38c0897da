// Which store a run uses, as the client INI says: a value that machine reads and store opens,
// apart from the store's interface so that whoever only reads settings does not pull it in.
#pragma once

#include <string>

namespace store {

struct StoreSettings {
  // A libpq connection string: the store is a PostgreSQL database. Wins over `directory`.
  std::string connection;
  // How messages name the setting that `connection` came from.
  std::string connection_name;
  // The folder of a folder store; the platform's own (os::DefaultSharedFilesFolder) when
  // empty.
  std::string directory;
};

}  // namespace store
