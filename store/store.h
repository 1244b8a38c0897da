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
// from one left behind. A take that gets the lock hands back a Hold, which owns the sign of life
// and is the only way to write under the lock and to free it; the lock's name and holder are
// given once, to the take. An installer that finds the lock held can wait on the sign of life
// (WaitForHolder) and so learn the moment the holder lets go, without asking again and again;
// what the wait wins it owns, and hands to its next take.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/durable_file.h"
#include "store/store_settings.h"

namespace store {

// Hands the text to write, piece by piece, to the function it is given, which takes each piece
// before the next is made: a large text goes to the store without being held whole.
using TextSource = os::TextSource;

// A shared file's text as a store read it, in the memory the store read it into, which nothing
// copies again: a string of its own, or a database's result that a keeper holds.
class SharedText {
 public:
  // Not explicit: a store's string is such a text.
  SharedText(std::string text = {}) : owned_(std::move(text)) {}
  SharedText(std::string_view text, std::shared_ptr<const void> keeper)
      : kept_(text), keeper_(std::move(keeper)) {}

  std::string_view View() const { return keeper_ ? kept_ : std::string_view(owned_); }
  // What holds the text where it is; null for a string of its own.
  const std::shared_ptr<const void>& Keeper() const { return keeper_; }
  // The text as a string of its own: moved out when it is one, else copied.
  std::string TakeString() && { return keeper_ ? std::string(kept_) : std::move(owned_); }

 private:
  std::string owned_;
  std::string_view kept_;
  std::shared_ptr<const void> keeper_;
};

class Store {
 public:
  enum class TakeState {
    kTaken,             // the lock was free: it holds the holder now, with the take's sign of life
    kTakenOver,         // it was held without a sign of life and is the take's now
    kHeldByLiveHolder,  // another installer's sign of life is held: nothing changed
    kLeftBehind,        // held without a sign of life, and not to be taken over: nothing changed
  };

  // What a write or a release under the lock found, checked in one step with what it did.
  struct Check {
    bool still_held;     // the lock was still the hold's: its text and its sign of life
    std::string holder;  // the lock's text at the check
  };

  // One installer's hold of one lock file, from the take that made it to its Release. It owns
  // the sign of life, which goes with it: at Release, or when the hold goes without one (which
  // frees the lock as Release would and drops any failure of that). A hold needs nothing of the
  // Store object that made it; one thread, as the store.
  class Hold {
   public:
    Hold() = default;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    virtual ~Hold() = default;

    // Writes the text of `source` under `name` only when the lock file still holds the holder
    // and the hold's sign of life is still the one the store knows, checked in one step with
    // the write; `source` runs only then. A reader sees the old text or the new one, never a
    // mix. Nothing is written otherwise. Throws what the store or `source` throws; what was
    // written then is not kept. Not after Release.
    virtual Check Write(const std::string& name, const TextSource& source) = 0;

    // Frees the lock when it is still the hold's (its text is the holder and its sign of life is
    // the hold's): empties it, then gives the sign of life up. A lock that another installer has
    // taken over is left as it is. The sign of life goes in every case, also when the store
    // throws. A hold released already returns {false, ""} at once.
    virtual Check Release() = 0;
  };

  // A holder's sign of life that a wait won, kept for the take that follows (TakeLock); given up
  // when it goes untaken. Only the store that won it takes it.
  class SignOfLife {
   public:
    SignOfLife() = default;
    SignOfLife(const SignOfLife&) = delete;
    SignOfLife& operator=(const SignOfLife&) = delete;
    virtual ~SignOfLife() = default;
  };

  struct Take {
    TakeState state;
    std::string previous_holder;  // the lock's text before the attempt; "" when it was free
    std::unique_ptr<Hold> hold;   // the lock, when the take got it (kTaken, kTakenOver)
  };

  struct Wait {
    bool holder_gone;  // the holder gave its sign of life up (or none was held); false at the limit
    std::unique_ptr<SignOfLife> won;  // what the wait won, for the next take; may be null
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
  // The same text where the store read it into: a store that keeps it where it came (a
  // database's result) says so; any other gives ReadSharedFile's string.
  virtual SharedText ReadSharedText(const std::string& name) { return ReadSharedFile(name); }

  // Throws, as a take of the lock or a write would, when this installer may not take the locks
  // or write the files `names` (plain names): no write access to the store, no rights on its
  // table. Asks the store without taking, writing or creating anything, so a check (/C) can
  // tell whether the real run would fail. Returns when it may, which a later write may still
  // find otherwise (rights change, a disk fills).
  virtual void CheckWritable(const std::vector<std::string>& names) = 0;

  // Whether every installer of the store keeps a sign of life while it holds a lock, so that a
  // lock without one was left behind by an installer that ended (true), or installers that keep
  // none may share the store, so that a lock without a sign of life may still be at work (false).
  virtual bool EveryHolderKeepsASignOfLife() const = 0;

  // Whether the store is reached from this computer alone (a folder on a local file system), so
  // that the sign of life of every holder on this computer is seen here: a lock that names this
  // computer and has none was left by an installer of this computer that ended. False where
  // another computer may reach the store (a network share, where two computers may carry one
  // name and a sign of life may not cross) and where it cannot be told.
  virtual bool IsLocal() const { return false; }

  // One attempt at the lock file `name` for `holder`, in one step that no other installer's
  // take, write or release of `name` can come between: a free lock (empty text) without another
  // installer's sign of life is taken; a lock held without a sign of life is taken over when
  // `take_over` says so. Taking writes `holder` and keeps a sign of life, which the returned
  // hold owns. `won`, when not null, is the sign of life that this store's wait for the holder
  // of `name` won: the take has it already instead of trying for it, and gives it up when it does
  // not get the lock (one left behind that it may not take over). Does not wait for other
  // installers' holds of the lock. Throws what the store throws, and then holds nothing.
  virtual Take TakeLock(const std::string& name, const std::string& holder, bool take_over,
                        std::unique_ptr<SignOfLife> won) = 0;

  // Blocks until the installer whose sign of life for the lock file `lock_name` is held now
  // gives it up (its release, or the end of its hold or of its process), or until `limit` has
  // passed; says whether it was given up (at once when none is held). Waits on the sign of life
  // itself, so it returns the moment the holder lets go, and the store hands the sign of life to
  // one waiter only, whose Wait owns it (`won`) for its next take. The other waiters wait on,
  // now for that one; so no waiter is woken only to find the lock taken again, and none gets in
  // the way of another's take. Not for a lock whose sign of life the caller holds or won. Throws
  // what the store throws, and then has nothing.
  virtual Wait WaitForHolder(const std::string& lock_name, std::chrono::milliseconds limit) = 0;
};

// What a take names as the holder of a lock whose sign of life is held while its text is empty:
// its holder is between winning the sign of life (a wait) and writing its name, or between
// emptying the text and giving the sign of life up. Messages put the holder's name in a
// sentence, where an empty one would leave a gap.
inline constexpr char kNamelessHolder[] = "a computer not named in the lock file";

// The store `settings` choose: a PostgreSQL database (PostgresStore) when a connection string
// is given, else a folder of files (DirectoryStore). Touches nothing in the store; its first
// call does.
std::unique_ptr<Store> OpenStore(const StoreSettings& settings);

}  // namespace store
