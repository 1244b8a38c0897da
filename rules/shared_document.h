// The shared rule document: "reportEvents.xml" of the store, changed by one installer at a time
// under the lock file "reportEvents.lck".
//
// The lock file is empty when free and otherwise holds its holder's name (LockSettings::holder).
// A SharedDocumentLock takes it, waiting as long as it must. A lock whose holder is at work
// (keeps its sign of life, store/store.h) is never broken: the taker waits on that sign of life
// itself (Store::WaitForHolder) and takes the lock again the moment the holder lets go, with what
// the wait won, for up to LockSettings::timeout from the start of the take, by the clock; then
// the take throws.
// A lock without a sign of life gives no sign when it goes, so it is read again after pauses of
// 500 ms (os::Pause); it is broken at once where every holder keeps a sign of life (a
// database), else after 61 pauses (a folder, which installers of older versions may share).
// A lock that names this installer's own holder and has no sign of life, in a store that only this
// computer reaches (Store::IsLocal), was left by an installer of this computer that ended, and is
// broken at once; on a network share two computers may carry one name and a sign of life may not
// cross, so such a lock waits its 61 pauses there like any other.
// Every break is logged at Warning and shown as a notice (logging::ShowNotice), and so is the
// start of every wait. While it waits, the take tells LockSettings::on_wait how long it has
// waited, at least once a second, and ends within about 200 ms of a stop requested on
// LockSettings::stop (base::EStopped), holding nothing. A write goes through only while the lock is
// still this installer's, in one step with that check; the release frees only a lock that is still
// this installer's. Messages name a holder by the lock file's text, a long one cut as
// base::BoundedQuote cuts it.
//
// Nothing of the document is kept between holds of the lock: every hold reads what other
// installers saved before it. Everything blocks on the store; one thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/exceptions.h"
#include "base/stop_flag.h"
#include "rules/rule_document.h"
#include "rules/rule_index.h"
#include "store/store.h"

namespace rules {

inline constexpr char kSharedDocumentFileName[] = "reportEvents.xml";
inline constexpr char kLockFileName[] = "reportEvents.lck";

// A lock on the shared rule document that could not be had or was lost: a holder at work for
// longer than this installer waits, or a lock taken over before the document was saved.
class ESharedLockError : public base::Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "ESharedLockError"; }
};

// Where a wait for the lock stands, for whoever watches the run.
struct LockWait {
  std::string holder;  // as messages name it
  // Whether the holder keeps a sign of life (a wait of up to `limit`), or has none and its lock
  // is broken once `limit` has passed.
  bool holder_at_work;
  std::chrono::seconds waited;
  std::chrono::seconds limit;
};

// `wait` as a person reads it: "Waiting for the lock, held by PC-7 — 12 s (gives up after 600 s)",
// or for a holder without a sign of life "... — 12 s (broken in 19 s)".
std::string LockWaitText(const LockWait& wait);

// How this installer takes the lock: the machine's settings (machine::Settings) give the first
// three, the run the others.
struct LockSettings {
  // The name written into the lock file; not empty.
  std::string holder;
  // How long, from the start of the take, the lock is waited for while a holder at work keeps
  // it.
  std::chrono::seconds timeout;
  // When not empty, the timeout's setting is unusable and says so here: a take that meets a
  // holder at work throws base::EConvertError with this text instead of waiting, so that a bad
  // setting fails only a run that has to wait.
  std::string timeout_error;
  // When not null, the run's stop: a wait ends on it, and nothing is written once it is
  // requested. Must outlive every take with these settings.
  const base::StopFlag* stop = nullptr;
  // When set, told where a wait stands, at least once a second while it lasts. Must not throw.
  std::function<void(const LockWait&)> on_wait = {};
};

// The shared document's lock, held by this installer from construction to Release (or to its
// destruction, which releases a lock still held and drops any failure of that).
class SharedDocumentLock {
 public:
  // Takes the lock for `settings.holder`, waiting as the header says. Logs at Debug what it
  // finds ("Lock file content "<text>"", then "reportEvents.lck locked by <holder>" after each
  // take that did not get it), at Warning "Deleting lock file" when it breaks a lock. Throws
  // what the store throws, ESharedLockError when a holder at work keeps the lock past the
  // timeout, base::EStopped when a stop is requested while it waits, and then holds nothing.
  // `store` must outlive the lock.
  SharedDocumentLock(store::Store& store, const LockSettings& settings);
  SharedDocumentLock(const SharedDocumentLock&) = delete;
  SharedDocumentLock& operator=(const SharedDocumentLock&) = delete;

  // Stores `document` whole, as it is serialised, when the lock is still this installer's;
  // otherwise writes nothing and throws ESharedLockError ("The lock on the shared rule document
  // was taken over by <holder>; nothing was saved", or "... was lost; nothing was saved").
  // Throws what the store throws.
  void Write(const RuleDocument& document);

  // Frees the lock when it is still this installer's; a lock another installer took over stays
  // theirs. Throws what the store throws; the lock counts as released all the same. Once only.
  void Release();

 private:
  std::unique_ptr<store::Store::Hold> hold_;  // null once released
  const std::string holder_;
};

// The shared document as the store holds it now, read without the lock: other installers may
// change it meanwhile. `keys` as RuleDocument takes them. An empty or missing document has no
// rules. Throws what the store throws and what RuleDocument throws for a text that does not
// parse.
RuleDocument ReadSharedDocument(store::Store& store, RuleIndex::KeyList keys = {});

// Runs `work` on the shared document under one hold of the lock: takes the lock, reads the
// document (ReadSharedDocument), runs `work`, writes the document back when `work` changed it,
// and releases the lock. A `work` that throws after changing the document has what it did
// written first. The lock is released on every path once it was taken. A failure of the write
// takes the place of `work`'s: the rules were not saved, and that is said. Any failure stays the
// one thrown when the release fails after it: the release's reason is added to its message
// ("<message>; the lock could not be freed either: <release's message>"), in the same exception.
// The store is unchanged unless the write completed. A stop requested on `lock.stop` before the
// write throws base::EStopped in its place, and nothing is written.
void WithLockedDocument(store::Store& store, const LockSettings& lock, RuleIndex::KeyList keys,
                        const std::function<void(RuleDocument&)>& work);

}  // namespace rules
