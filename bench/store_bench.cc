// Measures one rule operation on the shared document in a folder store, against the least that
// any durable change of that document costs.
//
// The document holds 10,000 rules (about 4.4 MB). The rule operation is ReplaceRule of one rule:
// Lock, Refresh, the replacement, Save and Unlock, each step with its own service object. The
// floor reads the same file and writes it back once through the store's own atomic replace
// (temporary file, fsync, rename, fsync of the folder). Both run many times, interleaved so that
// a noisy machine slows both alike; the medians and their ratio are printed, then the rule
// operation's steps one by one.
//
// Durability costs what the disk makes it cost: run it on a folder on a real disk, not on tmpfs
// (check with `stat -f -c %T <folder>`).
//
//   store_bench [parent folder] [runs] [rules]   defaults: /var/tmp, 21 runs, 10000 rules
//
// The store is a new folder "store_bench.XXXXXX" in the parent folder, removed at the end.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "base/str_to_int.h"
#include "document_floor.h"
#include "machine/components.h"
#include "rules/report_event_configuration.h"
#include "store/directory_store.h"
#include "testkit/rule_document_generator.h"
#include "testkit/temp_dir.h"
#include "timing.h"

namespace {

using rules::kLockFileName;
using rules::kSharedDocumentFileName;

rules::TReportRule RuleOf(const testkit::GeneratedRule& generated, const std::string& provider) {
  const auto& v = generated.values;
  return {.ruleId = "{" + v[0] + "}",
          .practiceCode = v[1],
          .project = v[2],
          .reportId = "{" + v[4] + "}",
          .reportName = v[3],
          .provider = provider,
          .friendlyFileName = v[6],
          .fileName = v[7],
          .preprocessor = v[8],
          .specialProcessing = v[9],
          .removeSource = v[10],
          .targetKey = v[11],
          .targetURL = v[12],
          .publicKey = v[13],
          .permission = static_cast<std::uint8_t>(base::StrToInt(v[14]))};
}

int Run(const std::string& parent, int runs, int rule_count) {
  testkit::TempDir bench_folder(parent, "store_bench");
  const std::string folder = bench_folder.path().string();
  store::DirectoryStore store(folder);
  const std::string text = testkit::GenerateRuleDocument(rule_count);
  store.WriteSharedFile(kSharedDocumentFileName, text);
  store.WriteSharedFile(kLockFileName, "");

  machine::ScopedComFactory folder_store(store::kSharedFileServiceClassId, [&folder] {
    return std::make_unique<store::DirectoryStore>(folder);
  });
  rules::TReportEventConfiguration shared;
  // A rule near the end, so the lookup walks most of the document.
  const testkit::GeneratedRule target = testkit::GenerateRule(rule_count - rule_count / 1000 - 1);
  const std::string holder = rules::LockHolderName();

  int change = 0;
  bench::Timed operation{"ReplaceRule", [&] {
                           shared.ReplaceRule(RuleOf(target, "run " + std::to_string(++change)));
                         }};
  bench::Timed floor{"floor", [&] { bench::ReadAndRewriteDocument(store); }};

  // The rule operation's steps, each on its own.
  std::string stored;
  std::string serialised;
  std::vector<bench::Timed> steps = {
      {"take lock", [&] { store.TakeIfFree(kLockFileName, holder); }},
      {"read", [&] { stored = store.ReadSharedFile(kSharedDocumentFileName); }},
      {"parse", [&] { shared.Document->LoadXml(stored); }},
      {"find", [&] { shared.FindRuleNode(target.PracticeCode(), "{" + target.RuleId() + "}"); }},
      {"serialise", [&] { serialised = shared.Document->Xml(); }},
      {"write", [&] { store.WriteSharedFile(kSharedDocumentFileName, serialised); }},
      {"unlock", [&] { store.WriteSharedFile(kLockFileName, ""); }},
  };
  bench::TimeRounds(runs, operation, floor, steps);

  const double floor_median = floor.Median();
  const double operation_median = operation.Median();
  std::printf("document: %d rules, %zu bytes; folder %s; %d runs, medians\n", rule_count,
              text.size(), folder.c_str(), runs);
  std::printf(
      "floor (read + one durable write): %.2f ms  rule operation (ReplaceRule): %.2f ms  "
      "ratio: %.2f\n",
      floor_median, operation_median, operation_median / floor_median);
  std::printf("%s\n", bench::StepMedians("steps", steps).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string parent = argc > 1 ? argv[1] : "/var/tmp";
  int runs = argc > 2 ? std::atoi(argv[2]) : 21;
  int rule_count = argc > 3 ? std::atoi(argv[3]) : 10000;
  if (parent.empty() || runs < 1 || rule_count < 1) {
    std::fprintf(stderr, "usage: store_bench [parent folder] [runs] [rules]\n");
    return 2;
  }
  try {
    return Run(parent, runs, rule_count);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "store_bench: %s\n", e.what());
    return 1;
  }
}
