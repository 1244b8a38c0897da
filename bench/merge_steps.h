// The steps of one installer's merge, timed one by one in this process with the library's own
// pieces, so that the share of each in a whole run shows: loading the update, then the one
// transaction of rules::MergeRules on rules::TReportEventConfiguration (lock; read and parse
// of the document; the rules, whose first lookup builds the index; serialise and write; unlock).
//
// The bracket steps are timed by overriding them, each calling the library's own; the store's
// share of Refresh and Save (the read and the write of the document) is timed by a service
// object that wraps the store's and times its calls, so parse = Refresh - read and
// serialise = Save - write. The index build is timed once more on its own, on the merged tree.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine/components.h"
#include "rules/owner_list.h"
#include "rules/report_event_configuration.h"
#include "rules/report_event_update.h"
#include "rules/rule_index.h"
#include "rules/rule_merge.h"
#include "store/shared_file_service.h"
#include "timing.h"

namespace bench {

// The milliseconds of each step of one merge.
struct MergeStepTimes {
  double load_update = 0;
  double lock = 0;
  double read = 0;
  double parse = 0;
  double index_build = 0;  // alone, on the merged tree
  double rules = 0;        // every rule's lookup and change, the index build at the first
  double serialise = 0;
  double write = 0;
  double unlock = 0;
};

namespace merge_steps_detail {

// A service object that passes every call on to the store's own object and adds the time of
// the document's reads and writes to the counters it is given.
class TimedStore : public store::ISharedFileService, public store::IAtomicLockTake {
 public:
  TimedStore(std::unique_ptr<os::ComObject> inner, double& read_ms, double& write_ms)
      : inner_(std::move(inner)),
        service_(dynamic_cast<store::ISharedFileService&>(*inner_)),
        lock_take_(dynamic_cast<store::IAtomicLockTake&>(*inner_)),
        read_ms_(read_ms),
        write_ms_(write_ms) {}

  void PrepareService(std::int32_t selector) override { service_.PrepareService(selector); }
  std::string ReadSharedFile(const std::string& name) override {
    std::string text;
    Time(name, read_ms_, [&] { text = service_.ReadSharedFile(name); });
    return text;
  }
  std::int32_t WriteSharedFile(const std::string& name, const std::string& text) override {
    std::int32_t result = 0;
    Time(name, write_ms_, [&] { result = service_.WriteSharedFile(name, text); });
    return result;
  }
  std::string TakeIfFree(const std::string& name, const std::string& holder) override {
    return lock_take_.TakeIfFree(name, holder);
  }

 private:
  static void Time(const std::string& name, double& total, const std::function<void()>& call) {
    const double ms = MillisecondsOf(call);
    if (name == rules::kSharedDocumentFileName) total += ms;
  }

  std::unique_ptr<os::ComObject> inner_;
  store::ISharedFileService& service_;
  store::IAtomicLockTake& lock_take_;
  double& read_ms_;
  double& write_ms_;
};

// The shared document with each bracket step timed.
class TimedConfiguration : public rules::TReportEventConfiguration {
 public:
  explicit TimedConfiguration(MergeStepTimes& times) : times_(times) {}

  void Lock() override {
    times_.lock = MillisecondsOf([&] { TReportEventConfiguration::Lock(); });
  }
  void Refresh() override {
    times_.parse = MillisecondsOf([&] { TReportEventConfiguration::Refresh(); });
    work_start_ = std::chrono::steady_clock::now();
  }
  void Save() override {
    times_.serialise = MillisecondsOf([&] { TReportEventConfiguration::Save(); });
  }
  void Unlock() override {
    times_.unlock = MillisecondsOf([&] { TReportEventConfiguration::Unlock(); });
  }

  std::chrono::steady_clock::time_point work_start() const { return work_start_; }

 private:
  MergeStepTimes& times_;
  std::chrono::steady_clock::time_point work_start_;
};

}  // namespace merge_steps_detail

// Merges the update file into the store that `new_store` makes, for `practice_code`, as the
// installer does, and returns the time of each step. The store must hold the document to be
// merged into and a free lock.
inline MergeStepTimes TimeMergeSteps(const machine::ComFactory& new_store,
                                     const std::string& update_file,
                                     const std::string& practice_code) {
  using namespace merge_steps_detail;
  MergeStepTimes times;
  double read_ms = 0, write_ms = 0;
  machine::ScopedComFactory timed_store(store::kSharedFileServiceClassId, [&] {
    return std::make_unique<TimedStore>(new_store(), read_ms, write_ms);
  });

  rules::TReportEventUpdate update;
  update.DocumentPath = update_file;
  rules::TOwnerList<rules::TReportRule> rules;
  times.load_update = MillisecondsOf([&] { update.LoadRules(rules, ""); });

  TimedConfiguration shared(times);
  rules::MergeRules(shared, rules, practice_code, [&](std::size_t handled) {
    if (handled == rules.Count()) {
      times.rules = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                              shared.work_start())
                        .count();
    }
  });
  // The bracket steps timed their whole; their store calls come off.
  times.read = read_ms;
  times.parse -= read_ms;
  times.write = write_ms;
  times.serialise -= write_ms;
  // Its destruction is no part of a merge's work, so it is destroyed outside the timing.
  std::optional<rules::RuleIndex> index;
  times.index_build =
      MillisecondsOf([&] { index.emplace(shared.Document->DocumentElement().root()); });
  return times;
}

}  // namespace bench
