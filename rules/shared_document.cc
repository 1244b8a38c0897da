#include "rules/shared_document.h"

#include <chrono>
#include <optional>
#include <utility>

#include "base/format.h"
#include "base/quote.h"
#include "logging/logging.h"
#include "logging/notice.h"
#include "os/pause.h"
#include "os/process.h"

namespace rules {

namespace {

using logging::LogLevel;
using State = store::Store::TakeState;

using Clock = std::chrono::steady_clock;

// A lock without a sign of life gives no sign when it goes: it is read again after each pause.
constexpr std::chrono::milliseconds kLockPause{500};
// The pauses a lock may stay taken before it counts as left behind: 61 of 500 ms.
constexpr int kMaxLockWaits = 60;

// A holder as messages name it: its name is the lock file's text, which anything may have
// written.
std::string Shown(const std::string& holder) { return base::BoundedQuote(holder); }

// Every break of a lock is on record (Warning) and shown to whoever watches the run.
void ReportBrokenLock(const std::string& holder) {
  logging::LogMessage("Deleting lock file", LogLevel::kWarning);
  logging::ShowNotice(base::Format("Broke the lock on the shared rule document that %s left behind",
                                   {Shown(holder)}));
}

// How long a holder at work is waited for. Throws the setting's error when it has one.
Clock::duration Timeout(const LockSettings& settings) {
  if (!settings.timeout_error.empty()) throw base::EConvertError(settings.timeout_error);
  return std::chrono::seconds(settings.timeout_seconds);
}

}  // namespace

std::string LockHolderName() {
  // ComputerName is a Windows variable and normally unset here. An empty holder would read as a
  // free lock to everyone, so the host name stands in for it.
  std::optional<std::string> name = os::EnvironmentVariable("ComputerName");
  if (name && !name->empty()) return *name;
  return os::HostName();
}

SharedDocumentLock::SharedDocumentLock(store::Store& store, const LockSettings& settings)
    : store_(store), holder_(settings.holder) {
  const Clock::time_point began = Clock::now();
  // Where every holder keeps a sign of life, a lock without one was left behind: it goes at once.
  const bool break_at_once = store_.EveryHolderKeepsASignOfLife();
  store::Store::Take take = store_.TakeLock(kLockFileName, holder_, break_at_once);
  logging::LogFormat("Lock file content \"%s\"", {Shown(take.held)}, LogLevel::kDebug);
  std::optional<Clock::time_point> give_up_at;  // worked out when a holder at work is first met
  int pauses = 0;
  for (bool first = true;
       take.state == State::kHeldByLiveHolder || take.state == State::kLeftBehind; first = false) {
    logging::LogFormat("%s locked by %s", {kLockFileName, Shown(take.held)}, LogLevel::kDebug);
    if (first) {
      // Whoever watches the run learns at once why nothing moves, rather than after the 30 s
      // that a lock left behind is given.
      logging::ShowNotice(base::Format(
          "Waiting for the lock on the shared rule document, held by %s", {Shown(take.held)}));
    }
    if (take.state == State::kHeldByLiveHolder) {
      if (!give_up_at) give_up_at = began + Timeout(settings);
      const Clock::time_point now = Clock::now();
      if (now >= *give_up_at) {
        const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - began);
        throw ESharedLockError(base::Format(
            "The shared rule document is locked by %s, whose installer is still at work; gave "
            "up waiting after %s s",
            {Shown(take.held), std::to_string(waited.count())}));
      }
      // On the sign of life itself: the next take comes the moment the holder lets go, not at
      // the end of a pause, with the sign of life that the wait won. Whether the holder let go
      // or the time ran out, the take says what is now.
      store_.WaitForHolder(kLockFileName,
                           std::chrono::ceil<std::chrono::milliseconds>(*give_up_at - now));
    } else {
      os::Pause(kLockPause);
      ++pauses;
    }
    take = store_.TakeLock(kLockFileName, holder_, break_at_once || pauses > kMaxLockWaits);
  }
  held_ = true;
  if (take.state == State::kTakenOver) ReportBrokenLock(take.held);
}

SharedDocumentLock::~SharedDocumentLock() {
  if (!held_) return;
  try {
    Release();
  } catch (...) {
    // Nowhere to report it: the store drops the sign of life with this installer all the same.
  }
}

void SharedDocumentLock::Write(const RuleDocument& document) {
  // Written as it is serialised: a large document is never held whole as text.
  store::Store::Check check = store_.WriteUnderLock(
      kSharedDocumentFileName,
      [&document](const std::function<void(std::string_view)>& sink) { document.Write(sink); },
      kLockFileName, holder_);
  if (check.held) return;
  if (check.holder.empty() || check.holder == holder_) {
    throw ESharedLockError("The lock on the shared rule document was lost; nothing was saved");
  }
  throw ESharedLockError(
      base::Format("The lock on the shared rule document was taken over by %s; nothing was saved",
                   {Shown(check.holder)}));
}

void SharedDocumentLock::Release() {
  held_ = false;
  // A lock taken over by another installer stays theirs; a Write would have said so.
  store_.ReleaseLock(kLockFileName, holder_);
}

RuleDocument ReadSharedDocument(store::Store& store, RuleIndex::KeyList keys) {
  return RuleDocument(
      store.ReadSharedFile(kSharedDocumentFileName),
      store.HoldsText() ? RuleDocument::Encoding::kUtf8 : RuleDocument::Encoding::kDeclared,
      kSharedDocumentFileName, std::move(keys));
}

void WithLockedDocument(store::Store& store, const LockSettings& lock, RuleIndex::KeyList keys,
                        const std::function<void(RuleDocument&)>& work) {
  SharedDocumentLock held(store, lock);
  // Freed after the release: a large tree takes a while to free, and the lock is not needed for
  // that.
  std::optional<RuleDocument> document;
  // Not a scope guard alone: a release that throws while another exception is on its way must
  // take that exception's place, not end the process.
  try {
    document.emplace(ReadSharedDocument(store, std::move(keys)));
    try {
      work(*document);
    } catch (...) {
      if (document->changed()) held.Write(*document);
      throw;
    }
    if (document->changed()) held.Write(*document);
  } catch (...) {
    held.Release();
    throw;
  }
  held.Release();
}

}  // namespace rules
