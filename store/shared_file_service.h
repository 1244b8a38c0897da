// The shared file service: texts kept under file names, shared by every client of one store.
//
// Objects come from CreateComObject<ISharedFileService>(kSharedFileServiceClassId); each
// serves one operation. Every call blocks until the store has answered and throws (EInOutError
// for a file system, EOleSysError for any other failure) when it cannot do what it says.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "os/com_object.h"
#include "os/durable_file.h"

namespace store {

inline constexpr char kSharedFileServiceClassId[] = "{DC5952E6-07FA-4675-B8B4-0400A1EC1F26}";

class ISharedFileService : public virtual os::ComObject {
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
class IAtomicLockTake : public virtual os::ComObject {
 public:
  // Reads `name` and, when its text is empty, writes `holder` under it in the same step, so
  // that no other client can find it free in between. Returns the text read: "" means that
  // the caller now holds the lock.
  virtual std::string TakeIfFree(const std::string& name, const std::string& holder) = 0;
};

// Offered by stores that keep a sign of life for the holder of a lock file: something that the
// store itself drops when the holder's process ends (a file lock, a database session's lock), so
// that other clients can tell a lock whose holder is at work from one left behind. The sign of
// life belongs to the object that took the lock and is kept until ReleaseLock or until the object
// goes; the object is used by one operation, on one thread.
class ILockKeeper : public virtual os::ComObject {
 public:
  enum class TakeState {
    kTaken,             // the lock was free: it holds `holder` now, with this object's sign of life
    kTakenOver,         // it was held without a sign of life and is this object's now
    kHeldByLiveHolder,  // another client's sign of life is held: nothing changed
    kLeftBehind,        // held without a sign of life, and not to be taken over: nothing changed
  };
  struct Take {
    TakeState state;
    std::string held;  // the lock's text before the attempt; "" when it was free
  };
  struct Check {
    bool held;           // this object still holds the lock: its text and its sign of life
    std::string holder;  // the lock's text at the check
  };

  // Whether every client of the store keeps a sign of life while it holds a lock, so that a lock
  // without one was left behind by a client that ended (true), or clients that keep none may
  // share the store, so that a lock without a sign of life may still be at work (false).
  virtual bool EveryHolderKeepsASignOfLife() const = 0;

  // One attempt at the lock file `name` for `holder`, in one step that no other client's take,
  // write or release of `name` can come between: a free lock (empty text) without another
  // client's sign of life is taken; a lock held without a sign of life is taken over when
  // `take_over` says so. Taking writes `holder` and keeps this object's sign of life for the
  // lock. Never blocks on other clients' holds of the lock. Throws what the store throws, and
  // then holds nothing.
  virtual Take TakeLock(const std::string& name, const std::string& holder, bool take_over) = 0;

  // Hands the text to write, piece by piece, to the function it is given, which takes each
  // piece before the next is made. A large text can so go to the store without being held
  // whole in memory.
  using TextSource = os::TextSource;

  // Writes the text of `source` under `name` only when the lock file `lock_name` still holds
  // `holder` and this object's sign of life for it is still the one the store knows, checked in
  // one step with the write; `source` runs only then. Nothing is written otherwise. Throws what
  // the store or `source` throws; what was written then is not kept.
  virtual Check WriteUnderLock(const std::string& name, const TextSource& source,
                               const std::string& lock_name, const std::string& holder) = 0;

  // Frees the lock file `name` when this object holds it (its text is `holder` and its sign of
  // life is this object's): empties it, then gives the sign of life up. A lock that another
  // client has taken over is left as it is. The sign of life goes in every case, also when the
  // write throws.
  virtual Check ReleaseLock(const std::string& name, const std::string& holder) = 0;
};

// Offered by stores that keep Unicode text rather than bytes: a document's declared encoding
// says nothing about the text they give back, which is UTF-8 already.
class ITextStore : public virtual os::ComObject {};

// Where the shared files lie when the client INI names no folder.
inline constexpr char kDefaultSharedFilesDirectory[] = "/var/lib/tessaly/shared";

// The store that the INI file at `client_ini_path` chooses, read anew on every call and never
// written: a PostgreSQL database (PostgresStore) when [SharedFiles] Connection holds a libpq
// connection string, whatever Directory says; otherwise a folder of files (DirectoryStore) at
// [SharedFiles] Directory, or at kDefaultSharedFilesDirectory when the file or the key is
// missing or empty. Touches nothing in the store; its first call does.
std::unique_ptr<os::ComObject> CreateSharedFileServiceFromIni(const std::string& client_ini_path);

}  // namespace store
