// Measures the rule merge of an update into a large shared document in a folder store, per rule,
// against the least that any durable change of that document costs: one read and one atomic
// durable write of it (temporary file, fsync, rename, fsync of the folder).
//
// The shared document starts with 10,000 rules (about 4.4 MB). The update holds 1,000 rules:
// half of them keys already stored (spread over the whole document, so lookups walk it), half
// new ones, in turn; the merge replaces the first and adds the second, so the document grows by
// 500 rules. The floor runs once after every rule, inside the merge, so that a machine that gets
// busier slows both alike. Printed: the time per rule (median and mean, the mean with the
// update's loading), the floor, their ratio, the steps of one rule timed one by one on the
// merged document, and the process's peak memory against its limit of 4 × the document's size
// + 30 MB.
//
// Durability costs what the disk makes it cost: run it on a folder on a real disk, not on tmpfs
// (check with `stat -f -c %T <folder>`).
//
//   merge_bench [--postgres] [parent folder] [update rules] [stored rules]
//                                                    defaults: /var/tmp, 1000, 10000
//
// The store is a new folder "merge_bench.XXXXXX" in the parent folder, removed at the end. With
// --postgres it is the PostgreSQL store instead, on a server of the benchmark's own (a new
// cluster in the system's temporary folder, fsync on, reached over TCP on 127.0.0.1), and the
// floor is one read and one committed write of the document through that store.
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/merge.h"
#include "bench/rule_document_generator.h"
#include "bench/timing.h"
#include "config/owner_list.h"
#include "config/report_event_configuration.h"
#include "config/report_event_update.h"
#include "platform/components.h"
#include "platform/directory_store.h"
#include "platform/file_system.h"
#include "platform/postgres_store.h"
#include "tests/postgres_server.h"

namespace {

using config::kLockFileName;
using config::kSharedDocumentFileName;
using Clock = std::chrono::steady_clock;

constexpr char kPracticeCode[] = "ABC01";

// A new folder in `parent`, removed with all it holds when the object goes.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& parent) : path_(parent + "/merge_bench.XXXXXX") {
    if (::mkdtemp(path_.data()) == nullptr) {
      throw std::runtime_error("cannot make a folder in " + parent);
    }
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The generator's documents hold one rule a line, after a declaration line and the root's start
// tag, so a document of any choice of rules is a choice of those lines.
class RuleLines {
 public:
  explicit RuleLines(int rule_count) : text_(bench::GenerateRuleDocument(rule_count)) {
    size_t at = text_.find('\n', text_.find('\n') + 1) + 1;  // after the root's start tag
    head_ = std::string_view(text_).substr(0, at);
    for (int i = 0; i < rule_count; ++i) {
      size_t end = text_.find('\n', at) + 1;
      lines_.push_back(std::string_view(text_).substr(at, end - at));
      at = end;
    }
    tail_ = std::string_view(text_).substr(at);
  }

  std::string Document(const std::vector<int>& rules) const {
    std::string text(head_);
    for (int rule : rules) text += lines_[rule];
    text += tail_;
    return text;
  }

 private:
  std::string text_;
  std::string_view head_;
  std::vector<std::string_view> lines_;
  std::string_view tail_;
};

// The update's rules: stored ones that the merge finds under their own key (those of this
// practice, and those marked NIMBEX, which keep their code), evenly spread, in turn with new ones.
std::vector<int> UpdateRules(int update_count, int stored_count) {
  std::vector<int> found;
  for (int i = 0; i < stored_count; ++i) {
    const std::string& code = bench::GenerateRule(i).PracticeCode();
    if (code == kPracticeCode || code == "NIMBEX") found.push_back(i);
  }
  const int replaced = update_count / 2;
  if (found.size() < static_cast<size_t>(replaced))
    throw std::runtime_error("too few stored rules");
  std::vector<int> rules;
  for (int i = 0; i < update_count; ++i) {
    rules.push_back(i % 2 == 0 ? found[found.size() * (i / 2) / replaced] : stored_count + i / 2);
  }
  return rules;
}

// Times each rule of the merge, from the end of the previous one, and after it runs the floor,
// timed apart.
class TimingProgress : public app::Progress {
 public:
  explicit TimingProgress(std::function<void()> floor) : floor_(std::move(floor)) {}

  void SetMaximum(double) override {}
  void SetPosition(double) override {}
  void ProcessPendingEvents() override {
    rule_ms.push_back(Milliseconds(last_, Clock::now()));
    floor_ms.push_back(bench::MillisecondsOf(floor_));
    last_ = Clock::now();
  }

  std::vector<double> rule_ms;
  std::vector<double> floor_ms;

 private:
  static double Milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  }

  std::function<void()> floor_;
  Clock::time_point last_ = Clock::now();
};

double Mean(const std::vector<double>& samples) {
  return std::accumulate(samples.begin(), samples.end(), 0.0) / samples.size();
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// The steps of one rule of the merge, each timed on its own, `runs` times, on the merged
// document: lock, read, parse, lookup of the last rule's key, reading the stored rule, the
// replacement, serialising, the durable write, unlock; and the update's loading, which a merge
// does once.
void PrintSteps(platform::ISharedFileService& store, platform::IAtomicLockTake& lock,
                const std::string& update_file, int runs) {
  config::TReportEventConfiguration shared;
  config::TReportEventUpdate update;
  update.DocumentPath = update_file;
  const std::string holder = config::LockHolderName();
  std::string stored = store.ReadSharedFile(kSharedDocumentFileName);
  shared.Document->LoadXml(stored);
  std::unique_ptr<config::TReportRule> target = config::TReportEventConfigurationBase::RuleFromNode(
      shared.Document->SelectNodes("//rule").back());
  std::vector<pugi::xml_node> found;
  std::string serialised;

  struct Step {
    const char* name;
    std::function<void()> work;
    std::vector<double> ms{};
  };
  Step steps[] = {
      {"load update (once a merge)",
       [&] {
         config::TOwnerList<config::TReportRule> rules;
         update.LoadRules(rules, "");
       }},
      {"take lock", [&] { lock.TakeIfFree(kLockFileName, holder); }},
      {"read", [&] { stored = store.ReadSharedFile(kSharedDocumentFileName); }},
      {"parse", [&] { shared.Document->LoadXml(stored); }},
      {"lookup", [&] { found = shared.FindRuleNodes(target->practiceCode, target->ruleId); }},
      {"read rule", [&] { config::TReportEventConfigurationBase::RuleFromNode(found.at(0)); }},
      {"replace", [&] { shared.ReplaceRuleNode(found.at(0), *target); }},
      {"serialise", [&] { serialised = shared.Document->Xml(); }},
      {"write", [&] { store.WriteSharedFile(kSharedDocumentFileName, serialised); }},
      {"unlock", [&] { store.WriteSharedFile(kLockFileName, ""); }},
  };
  for (int run = 0; run < runs; ++run) {
    for (Step& step : steps) step.ms.push_back(bench::MillisecondsOf(step.work));
  }
  std::printf("steps, medians of %d runs (ms):", runs);
  for (const Step& step : steps) std::printf("  %s %.2f", step.name, bench::Median(step.ms));
  std::printf("\n");
}

int Run(bool postgres, const std::string& parent, int update_count, int stored_count) {
  ScratchFolder folder(parent);
  const std::string update_file = folder.path() + "/update.xml";
  std::optional<PostgresServer> server;
  platform::ComFactory new_store;
  std::string where;
  if (postgres) {
    server.emplace(/*durable=*/true);
    server->AddDatabase("tessaly", "installer", "bench-password");
    const std::string connection =
        server->ConnectionString("installer", "bench-password", "tessaly");
    new_store = [connection] { return std::make_unique<platform::PostgresStore>(connection); };
    where = "PostgreSQL on 127.0.0.1 port " + std::to_string(server->port());
  } else {
    const std::string store_folder = folder.path() + "/shared";
    new_store = [store_folder] { return std::make_unique<platform::DirectoryStore>(store_folder); };
    where = "folder " + folder.path();
  }
  // The benchmark's own object of the store, for the setup, the floor and the steps.
  std::unique_ptr<platform::ComObject> object = new_store();
  auto& store = dynamic_cast<platform::ISharedFileService&>(*object);
  auto& lock = dynamic_cast<platform::IAtomicLockTake&>(*object);
  store.PrepareService(0);
  size_t stored_size = 0;
  {
    const std::vector<int> update_rules = UpdateRules(update_count, stored_count);
    RuleLines lines(stored_count + update_count);
    std::vector<int> stored_rules(stored_count);
    std::iota(stored_rules.begin(), stored_rules.end(), 0);
    std::string stored = lines.Document(stored_rules);
    stored_size = stored.size();
    store.WriteSharedFile(kSharedDocumentFileName, stored);
    store.WriteSharedFile(kLockFileName, "");
    platform::WriteFile(update_file, lines.Document(update_rules));
  }

  platform::ScopedComFactory chosen_store(platform::kSharedFileServiceClassId, new_store);
  TimingProgress progress([&store] {
    std::string text = store.ReadSharedFile(kSharedDocumentFileName);
    store.WriteSharedFile(kSharedDocumentFileName, text);
  });
  const double merge_ms =
      bench::MillisecondsOf([&] { app::ApplyUpdate(update_file, kPracticeCode, progress); });
  const double peak_mb = PeakMegabytes();
  const size_t merged_size = store.ReadSharedFile(kSharedDocumentFileName).size();

  const double floor_total_ms =
      std::accumulate(progress.floor_ms.begin(), progress.floor_ms.end(), 0.0);
  const double rule_median = bench::Median(progress.rule_ms);
  const double floor_median = bench::Median(progress.floor_ms);
  std::printf(
      "document: %d rules, %zu bytes, merged %zu bytes; update: %d rules (%d stored keys); %s\n",
      stored_count, stored_size, merged_size, update_count, update_count / 2, where.c_str());
  std::printf("per rule: median %.2f ms, mean %.2f ms (merge %.1f s less the floor runs)\n",
              rule_median, (merge_ms - floor_total_ms) / update_count,
              (merge_ms - floor_total_ms) / 1000);
  std::printf("floor (read + one durable write): median %.2f ms, mean %.2f ms\n", floor_median,
              Mean(progress.floor_ms));
  std::printf("ratio: median %.2f, mean %.2f (goal <= 3)\n", rule_median / floor_median,
              (merge_ms - floor_total_ms) / floor_total_ms);
  const double limit_mb = 4.0 * merged_size / (1024 * 1024) + 30;
  std::printf("peak RSS %.1f MB, limit %.1f MB (4 x document + 30 MB): %s\n", peak_mb, limit_mb,
              peak_mb <= limit_mb ? "within" : "OVER");
  PrintSteps(store, lock, update_file, 11);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool postgres = !args.empty() && args[0] == "--postgres";
  if (postgres) args.erase(args.begin());
  std::string parent = args.size() > 0 ? args[0] : "/var/tmp";
  int update_count = args.size() > 1 ? std::atoi(args[1].c_str()) : 1000;
  int stored_count = args.size() > 2 ? std::atoi(args[2].c_str()) : 10000;
  if (parent.empty() || update_count < 2 || stored_count < 1) {
    std::fprintf(stderr,
                 "usage: merge_bench [--postgres] [parent folder] [update rules] [stored rules]\n");
    return 2;
  }
  try {
    return Run(postgres, parent, update_count, stored_count);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "merge_bench: %s\n", e.what());
    return 1;
  }
}
