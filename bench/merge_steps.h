// The steps of one installer's merge, timed one by one in this process with the library's own
// pieces, so that the share of each in a whole run shows: loading the update
// (rules::ReadUpdateRules), then the one transaction of rules::MergeRules (lock; read of the
// document's text and its scan, which checks it and notes the rules of the update's keys; the
// rules; the write, which copies the text around the changes; unlock).
//
// The transaction is the library's own, run on a store that passes every call on to the real
// one and notes when the calls begin and end (TimedStore). The lock is the construction of the
// rules::SharedDocumentLock, from its first take of the lock file to the read of the document
// that follows it; the read, the write and the unlock are the store's calls. Scan and rules
// follow the read with no call of the store between them: the rules are timed from the end of
// the first rule to the end of the last, the first taken to cost what the others do on average
// (its lookup, like theirs, finds what the scan noted), and the scan is the rest: the
// rules::RuleDocument's construction from the text read. The write is one call of the store,
// which is handed the merged text piece by piece as it is made (stretches of the text as read,
// copied, and the rules the merge placed, written anew), pieces too many to time one by one;
// "serialise" is those pieces made once more on their own just before that call, into nothing,
// and the write is the rest of the call. A merge that changes nothing writes nothing: both are
// 0 then. The document is freed after the unlock, in no step.
//
// Beside the merge, a scan that the merge does not make is timed on its own: the merged text
// scanned noting every rule (a rules::RuleDocument without a list of keys, as a check reads the
// document), against the merge's scan, which notes only the update's keys.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/report_rule.h"
#include "rules/rule_document.h"
#include "rules/rule_index.h"
#include "rules/rule_merge.h"
#include "rules/shared_document.h"
#include "rules/update_file.h"
#include "store/store.h"
#include "testkit/rule_operations.h"
#include "timing.h"

namespace bench {

// The milliseconds of each step of one merge.
struct MergeStepTimes {
  double load_update = 0;
  double lock = 0;
  double read = 0;
  double scan = 0;       // the text read checked, the update's keys noted
  double rules = 0;      // every rule's lookup and change
  double serialise = 0;  // the merged text's pieces made alone, into nothing
  double write = 0;      // the store's write of them, less serialise
  double every_key = 0;  // alone: the merged text scanned noting every rule
  double unlock = 0;
};

namespace merge_steps_detail {

using Clock = std::chrono::steady_clock;

inline double MillisecondsBetween(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// A store that passes every call on to `inner` and notes when the calls that a merge's steps
// are made of begin and end: those of the shared document and of its lock.
class TimedStore : public store::Store {
 public:
  // What one merge's calls took; the times of the first take of the lock and of the last call
  // of each other kind.
  struct Calls {
    std::optional<Clock::time_point> first_take;
    Clock::time_point read_start;
    Clock::time_point read_end;
    double write_ms = 0;      // the document's write under the lock, its text's making included
    double serialise_ms = 0;  // the document's text made once more alone, before that write
    double release_ms = 0;
  };

  explicit TimedStore(store::Store& inner) : inner_(inner) {}

  const Calls& calls() const { return calls_; }

  bool HoldsText() const override { return inner_.HoldsText(); }
  std::string ReadSharedFile(const std::string& name) override {
    return TimedRead(name, [&] { return inner_.ReadSharedFile(name); });
  }
  store::SharedText ReadSharedText(const std::string& name) override {
    return TimedRead(name, [&] { return inner_.ReadSharedText(name); });
  }
  void CheckWritable(const std::vector<std::string>& names) override {
    inner_.CheckWritable(names);
  }
  bool EveryHolderKeepsASignOfLife() const override { return inner_.EveryHolderKeepsASignOfLife(); }
  bool IsLocal() const override { return inner_.IsLocal(); }
  Take TakeLock(const std::string& name, const std::string& holder, bool take_over,
                std::unique_ptr<SignOfLife> won) override {
    if (!calls_.first_take) calls_.first_take = Clock::now();
    Take take = inner_.TakeLock(name, holder, take_over, std::move(won));
    if (take.hold) take.hold = std::make_unique<TimedHold>(std::move(take.hold), calls_);
    return take;
  }
  Wait WaitForHolder(const std::string& lock_name, std::chrono::milliseconds limit) override {
    return inner_.WaitForHolder(lock_name, limit);
  }

 private:
  // `read()`, timed as the document's read when `name` is the shared document.
  template <typename Read>
  auto TimedRead(const std::string& name, const Read& read) -> decltype(read()) {
    if (name != rules::kSharedDocumentFileName) return read();
    calls_.read_start = Clock::now();
    auto text = read();
    calls_.read_end = Clock::now();
    return text;
  }

  // The hold of `inner`, its writes and its release timed into `calls`.
  class TimedHold : public Hold {
   public:
    TimedHold(std::unique_ptr<Hold> inner, Calls& calls)
        : inner_(std::move(inner)), calls_(calls) {}
    Check Write(const std::string& name, const store::TextSource& source) override {
      Check check;
      if (name == rules::kSharedDocumentFileName) {
        // The merged document as the write makes it, copied stretches and new rules, into
        // nothing.
        calls_.serialise_ms = MillisecondsOf([&] { source([](std::string_view) {}); });
      }
      const double ms = MillisecondsOf([&] { check = inner_->Write(name, source); });
      if (name == rules::kSharedDocumentFileName) calls_.write_ms = ms;
      return check;
    }
    Check Release() override {
      Check check;
      calls_.release_ms = MillisecondsOf([&] { check = inner_->Release(); });
      return check;
    }

   private:
    const std::unique_ptr<Hold> inner_;
    Calls& calls_;
  };

  store::Store& inner_;
  Calls calls_;
};

}  // namespace merge_steps_detail

// Merges the update file into `store` for `practice_code`, as the installer does, and returns
// the time of each step. The store must hold the document to be merged into and a free lock.
inline MergeStepTimes TimeMergeSteps(store::Store& store, const std::string& update_file,
                                     const std::string& practice_code) {
  using namespace merge_steps_detail;
  MergeStepTimes times;
  rules::RuleList update;
  times.load_update = MillisecondsOf([&] { update = rules::ReadUpdateRules(update_file); });

  const std::size_t count = update.size();
  TimedStore timed(store);
  Clock::time_point first_done, last_done;
  rules::MergeRules(timed, testkit::DefaultLock(), std::move(update), practice_code,
                    [&](std::size_t handled) {
                      const Clock::time_point now = Clock::now();
                      if (handled == 1) first_done = now;
                      if (handled == count) last_done = now;
                    });
  const TimedStore::Calls& calls = timed.calls();
  times.lock = MillisecondsBetween(calls.first_take.value_or(calls.read_start), calls.read_start);
  times.read = MillisecondsBetween(calls.read_start, calls.read_end);
  const double per_rule = count > 1 ? MillisecondsBetween(first_done, last_done) / (count - 1) : 0;
  times.rules = per_rule * count;
  times.scan = MillisecondsBetween(calls.read_end, last_done) - times.rules;
  times.unlock = calls.release_ms;

  times.serialise = calls.serialise_ms;
  times.write = calls.write_ms - times.serialise;
  store::SharedText merged_text = store.ReadSharedText(rules::kSharedDocumentFileName);
  const auto encoding = store.HoldsText() ? rules::RuleDocument::Encoding::kUtf8
                                          : rules::RuleDocument::Encoding::kDeclared;
  // Its destruction is no part of a scan's work, so it is destroyed outside the timing.
  std::optional<rules::RuleDocument> merged;
  times.every_key = MillisecondsOf(
      [&] { merged.emplace(std::move(merged_text), encoding, rules::kSharedDocumentFileName); });
  return times;
}

}  // namespace bench
