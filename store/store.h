// The shared store: texts kept under file names, shared by the installers of every computer that
// uses the same store, and the lock files that keep those installers apart.
//
// A Store is passed to whoever needs it; OpenStore makes the one the settings choose. One object
// serves a whole run, on one thread. Every call blocks until the store has answered and throws
// (base::EInOutError for a file system, base::EOleSysError for a database) when it cannot do
// what it says.
//
// A lock file is empty when free and otherwise holds its holder's name. Its holder keeps a sign
// of life: something the store itself drops when the holder's process ends (a file lock, a
// database session's lock), so that other installers can tell a lock whose holder is at work
// from one left behind. The sign of life belongs to the Store object that took the lock, and is
// kept until ReleaseLock or until the object goes. An installer that finds it held can wait on
// it (WaitForHolder) and so learn the moment the holder lets go, without asking again and again.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "os/durable_file.h"

namespace store {

// Hands the text to write, piece by piece, to the function it is given, which takes each piece
// before the next is made: a large text goes to the store without being held whole.
using TextSource = os::TextSource;

class Store {
 public:
  enum class TakeState {
    kTaken,      // the lock was free: it holds the holder now, with this object's sign of life
    kTakenOver,  // it was held without a sign of life and is this object's now
    kHeldByLiveHolder,  // another installer's sign of life is held: nothing changed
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

  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  virtual ~Store() = default;

  // Whether ReadSharedFile gives Unicode text, UTF-8 already (a database), rather than the bytes
  // of a file, whose own byte-order mark or declaration says how they are encoded.
  virtual bool HoldsText() const = 0;

  // The text last written under `name` by any installer; "" for a name never written. Takes no
  // lock and creates nothing.
  virtual std::string ReadSharedFile(const std::string& name) = 0;

  // Whether every installer of the store keeps a sign of life while it holds a lock, so that a
  // lock without one was left behind by an installer that ended (true), or installers that keep
  // none may share the store, so that a lock without a sign of life may still be at work (false).
  virtual bool EveryHolderKeepsASignOfLife() const = 0;

  // One attempt at the lock file `name` for `holder`, in one step that no other installer's
  // take, write or release of `name` can come between: a free lock (empty text) without another
  // installer's sign of life is taken; a lock held without a sign of life is taken over when
  // `take_over` says so. Taking writes `holder` and keeps this object's sign of life for the
  // lock. Does not wait for other installers' holds of the lock. Throws what the store throws,
  // and then holds nothing.
  virtual Take TakeLock(const std::string& name, const std::string& holder, bool take_over) = 0;

  // Blocks until the installer whose sign of life for the lock file `lock_name` is held now
  // gives it up (its ReleaseLock, or the end of its Store object or of its process), or until
  // `limit` has passed; returns whether it was given up (true at once when none is held). Waits
  // on the sign of life itself, so it returns the moment the holder lets go, and the store hands
  // the sign of life to one waiter only, which has it when the call returns true: that object's
  // next TakeLock of the name takes the lock with it instead of trying for it again (and gives
  // it up when it does not take the lock: one left behind that it may not take over), as
  // ReleaseLock and the object's end give it up too. The other waiters wait on, now for that
  // one; so no waiter is woken only to find the lock taken again, and none gets in the way of
  // another's take. Only for a lock that this object neither holds nor won. Throws what the
  // store throws, and then has nothing.
  virtual bool WaitForHolder(const std::string& lock_name, std::chrono::milliseconds limit) = 0;

  // Writes the text of `source` under `name` only when the lock file `lock_name` still holds
  // `holder` and this object's sign of life for it is still the one the store knows, checked in
  // one step with the write; `source` runs only then. A reader sees the old text or the new
  // one, never a mix. Nothing is written otherwise. Throws what the store or `source` throws;
  // what was written then is not kept.
  virtual Check WriteUnderLock(const std::string& name, const TextSource& source,
                               const std::string& lock_name, const std::string& holder) = 0;

  // Frees the lock file `name` when this object holds it (its text is `holder` and its sign of
  // life is this object's): empties it, then gives the sign of life up. A lock that another
  // installer has taken over is left as it is. The sign of life goes in every case, also when
  // the write throws.
  virtual Check ReleaseLock(const std::string& name, const std::string& holder) = 0;
};

// What a take names as the holder of a lock whose sign of life is held while its text is empty:
// its holder is between winning the sign of life (a wait) and writing its name, or between
// emptying the text and giving the sign of life up. Messages put the holder's name in a
// sentence, where an empty one would leave a gap.
inline constexpr char kNamelessHolder[] = "a computer not named in the lock file";

// Where the shared files lie when the settings name no folder.
inline constexpr char kDefaultSharedFilesDirectory[] = "/var/lib/tessaly/shared";

// Which store a run uses, as the client INI says.
struct StoreSettings {
  // A libpq connection string: the store is a PostgreSQL database. Wins over `directory`.
  std::string connection;
  // How messages name the setting that `connection` came from.
  std::string connection_name;
  // The folder of a folder store; kDefaultSharedFilesDirectory when empty.
  std::string directory;
};

// The store `settings` choose: a PostgreSQL database (PostgresStore) when a connection string
// is given, else a folder of files (DirectoryStore). Touches nothing in the store; its first
// call does.
std::unique_ptr<Store> OpenStore(const StoreSettings& settings);

}  // namespace store
