#include "rules/shared_document.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/format.h"
#include "base/quote.h"
#include "logging/logging.h"
#include "logging/notice.h"
#include "os/pause.h"

namespace rules {

namespace {

using logging::LogLevel;
using State = store::Store::TakeState;

using Clock = std::chrono::steady_clock;

// A lock without a sign of life gives no sign when it goes: it is read again after each pause.
constexpr std::chrono::milliseconds kLockPause{500};
// The pauses a lock may stay taken before it counts as left behind: 61 of 500 ms.
constexpr int kMaxLockWaits = 60;

// How long a wait on a holder's sign of life lasts before it looks for a stop.
constexpr std::chrono::milliseconds kWaitSlice{200};

constexpr char kStoppedWaiting[] = "Stopped while waiting for the lock on the shared rule document";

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
  return settings.timeout;
}

// Frees the lock of `held` while a failure is on its way (`failure`, when it is one of ours):
// should the release fail too, its reason is added to that failure, which stays the one
// reported, since it says what happened to the rules.
void ReleaseDuring(SharedDocumentLock& held, base::Exception* failure) {
  try {
    held.Release();
  } catch (const std::exception& release) {
    if (failure != nullptr) {
      failure->AddToMessage(std::string("; the lock could not be freed either: ") + release.what());
    }
  }
}

}  // namespace

std::string LockWaitText(const LockWait& wait) {
  const std::string after =
      wait.holder_at_work
          ? base::Format("gives up after %s s", {std::to_string(wait.limit.count())})
          : base::Format(
                "broken in %s s",
                {std::to_string(std::max<std::int64_t>(0, (wait.limit - wait.waited).count()))});
  return base::Format("Waiting for the lock, held by %s \u2014 %s s (%s)",
                      {wait.holder, std::to_string(wait.waited.count()), after});
}

SharedDocumentLock::SharedDocumentLock(store::Store& store, const LockSettings& settings)
    : holder_(settings.holder) {
  const Clock::time_point began = Clock::now();
  // Where every holder keeps a sign of life, a lock without one was left behind: it goes at once.
  const bool break_at_once = store.EveryHolderKeepsASignOfLife();
  store::Store::Take take = store.TakeLock(kLockFileName, holder_, break_at_once, nullptr);
  logging::LogFormat("Lock file content \"%s\"", {Shown(take.previous_holder)}, LogLevel::kDebug);
  std::optional<Clock::time_point> give_up_at;  // worked out when a holder at work is first met
  int pauses = 0;
  bool told = false;
  const auto waited = [&began] {
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began);
  };
  // Where the wait stands, for whoever watches, `limit` from the start of the take; then whether
  // to go on.
  const auto report = [&](bool at_work, Clock::duration limit) {
    if (settings.on_wait) {
      settings.on_wait({Shown(take.previous_holder), at_work, waited(),
                        std::chrono::ceil<std::chrono::seconds>(limit)});
    }
    base::ThrowIfStopped(settings.stop, kStoppedWaiting);
  };
  while (!take.hold) {
    logging::LogFormat("%s locked by %s", {kLockFileName, Shown(take.previous_holder)},
                       LogLevel::kDebug);
    if (take.state == State::kLeftBehind && take.previous_holder == holder_ && store.IsLocal()) {
      // Every installer of this computer keeps a sign of life that is seen here, and none is
      // held: the one that wrote this name ended.
      take = store.TakeLock(kLockFileName, holder_, true, nullptr);
      continue;
    }
    if (!told) {
      // Whoever watches the run learns at once why nothing moves, rather than after the 30 s
      // that a lock left behind is given.
      logging::ShowNotice(
          base::Format("Waiting for the lock on the shared rule document, held by %s",
                       {Shown(take.previous_holder)}));
      told = true;
    }
    std::unique_ptr<store::Store::SignOfLife> won;
    if (take.state == State::kHeldByLiveHolder) {
      if (!give_up_at) give_up_at = began + Timeout(settings);
      if (Clock::now() >= *give_up_at) {
        throw ESharedLockError(base::Format(
            "The shared rule document is locked by %s, whose installer is still at work; gave "
            "up waiting after %s s",
            {Shown(take.previous_holder), std::to_string(waited().count())}));
      }
      // On the sign of life itself, in short slices so that a stop is seen: the next take comes
      // the moment the holder lets go, not at the end of a pause, with the sign of life that the
      // wait won. Whether the holder let go or the time ran out, the take says what is now.
      for (;;) {
        report(true, *give_up_at - began);
        const Clock::time_point now = Clock::now();
        if (now >= *give_up_at) break;
        store::Store::Wait wait = store.WaitForHolder(
            kLockFileName,
            std::min(kWaitSlice, std::chrono::ceil<std::chrono::milliseconds>(*give_up_at - now)));
        if (wait.holder_gone) {
          won = std::move(wait.won);
          break;
        }
      }
    } else {
      report(false, (Clock::now() - began) + kLockPause * (kMaxLockWaits + 1 - pauses));
      os::Pause(kLockPause, settings.stop);
      ++pauses;
      base::ThrowIfStopped(settings.stop, kStoppedWaiting);
    }
    take = store.TakeLock(kLockFileName, holder_, break_at_once || pauses > kMaxLockWaits,
                          std::move(won));
  }
  hold_ = std::move(take.hold);
  if (take.state == State::kTakenOver) ReportBrokenLock(take.previous_holder);
}

void SharedDocumentLock::Write(const RuleDocument& document) {
  base::Assert(hold_ != nullptr);  // not after Release
  // Written as it is serialised: a large document is never held whole as text.
  store::Store::Check check = hold_->Write(
      kSharedDocumentFileName,
      [&document](const std::function<void(std::string_view)>& sink) { document.Write(sink); });
  if (check.still_held) return;
  if (check.holder.empty() || check.holder == holder_) {
    throw ESharedLockError("The lock on the shared rule document was lost; nothing was saved");
  }
  throw ESharedLockError(
      base::Format("The lock on the shared rule document was taken over by %s; nothing was saved",
                   {Shown(check.holder)}));
}

void SharedDocumentLock::Release() {
  // Counts as released whatever the release does: the hold goes with its sign of life.
  const std::unique_ptr<store::Store::Hold> hold = std::move(hold_);
  base::Assert(hold != nullptr);  // once only
  // A lock taken over by another installer stays theirs; a Write would have said so.
  hold->Release();
}

RuleDocument ReadSharedDocument(store::Store& store, RuleIndex::KeyList keys) {
  return RuleDocument(
      store.ReadSharedText(kSharedDocumentFileName),
      store.HoldsText() ? RuleDocument::Encoding::kUtf8 : RuleDocument::Encoding::kDeclared,
      kSharedDocumentFileName, std::move(keys));
}

void WithLockedDocument(store::Store& store, const LockSettings& lock, RuleIndex::KeyList keys,
                        const std::function<void(RuleDocument&)>& work) {
  SharedDocumentLock held(store, lock);
  // Freed after the release: the lock is not needed for that.
  std::optional<RuleDocument> document;
  // Not a scope guard alone: a release that throws while another exception is on its way must
  // neither end the process nor hide the first failure.
  try {
    document.emplace(ReadSharedDocument(store, std::move(keys)));
    try {
      work(*document);
    } catch (...) {
      if (document->changed()) held.Write(*document);
      throw;
    }
    if (document->changed()) {
      // Stopped before the write, the practice is left as it was; a write once begun completes.
      base::ThrowIfStopped(lock.stop, "Stopped before the shared rule document was written");
      held.Write(*document);
    }
  } catch (base::Exception& failure) {
    ReleaseDuring(held, &failure);
    throw;
  } catch (...) {
    ReleaseDuring(held, nullptr);
    throw;
  }
  held.Release();
}

}  // namespace rules
