// The shared file service: texts kept under file names, shared by every client of one store.
//
// Objects come from CreateComObject<ISharedFileService>(kSharedFileServiceClassId); each
// serves one operation. Every call blocks until the store has answered and throws (EInOutError
// for a file system, EOleSysError for any other failure) when it cannot do what it says.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/components.h"

namespace platform {

inline constexpr char kSharedFileServiceClassId[] = "{DC5952E6-07FA-4675-B8B4-0400A1EC1F26}";

class ISharedFileService : public virtual ComObject {
 public:
  static constexpr char kInterfaceId[] = "{96A873AA-903D-44B2-93A1-D09FC44B3FBF}";

  // Makes the store ready for reads and writes; `selector` 0 is the only one in use. Called on
  // every new object before anything else.
  virtual void PrepareService(std::int32_t selector) = 0;
  // The text last written under `name` by any client; "" for a name never written.
  virtual std::string ReadSharedFile(const std::string& name) = 0;
  // Replaces the text under `name` for every client's later reads; "" is a text like any
  // other. A reader sees the old text or the new one, never a mix. Returns 0.
  virtual std::int32_t WriteSharedFile(const std::string& name, const std::string& text) = 0;
};

// Offered by stores that can test and take a lock file in one step.
class IAtomicLockTake : public virtual ComObject {
 public:
  // Reads `name` and, when its text is empty, writes `holder` under it in the same step, so
  // that no other client can find it free in between. Returns the text read: "" means that
  // the caller now holds the lock.
  virtual std::string TakeIfFree(const std::string& name, const std::string& holder) = 0;
};

// The built-in shared file service: the store that the client INI's [SharedFiles] section
// chooses (a folder of files by default). Registered under kSharedFileServiceClassId.
// The same as CreateSharedFileServiceFromIni(ClientIniPath()).
std::unique_ptr<ComObject> CreateSharedFileService();

// Where the shared files lie when the client INI names no folder.
inline constexpr char kDefaultSharedFilesDirectory[] = "/var/lib/tessaly/shared";

// The store that the INI file at `client_ini_path` chooses, read anew on every call and never
// written: a PostgreSQL database (PostgresStore) when [SharedFiles] Connection holds a libpq
// connection string, whatever Directory says; otherwise a folder of files (DirectoryStore) at
// [SharedFiles] Directory, or at kDefaultSharedFilesDirectory when the file or the key is
// missing or empty. Touches nothing in the store; its first call does.
std::unique_ptr<ComObject> CreateSharedFileServiceFromIni(const std::string& client_ini_path);

}  // namespace platform
