// Measures one rule operation on the shared document in a folder store, against the least that
// any durable change of that document costs.
//
// The document holds 10,000 rules (about 4.4 MB). The rule operation is testkit::ReplaceRule of
// one rule: one hold of the lock, in which the document is read and scanned, the rule looked up
// and replaced, and the document written. The floor reads the same file and writes it back once
// through the store's own atomic replace (temporary file, fsync, rename, fsync of the folder). Both
// run many times, interleaved so that a noisy machine slows both alike; the medians and their ratio
// are printed, then the rule operation's steps one by one.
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
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/str_to_int.h"
#include "document_floor.h"
#include "rules/rule_document.h"
#include "rules/shared_document.h"
#include "store/directory_store.h"
#include "testkit/rule_document_generator.h"
#include "testkit/rule_operations.h"
#include "testkit/temp_dir.h"
#include "timing.h"

namespace {

using rules::kLockFileName;
using rules::kSharedDocumentFileName;

rules::ReportRule RuleOf(const testkit::GeneratedRule& generated, const std::string& provider) {
  const auto& v = generated.values;
  return {.rule_id = v[0],
          .practice_code = v[1],
          .project = v[2],
          .report_id = v[4],
          .report_name = v[3],
          .provider = provider,
          .friendly_file_name = v[6],
          .file_name = v[7],
          .preprocessor = v[8],
          .special_processing = v[9],
          .remove_source = v[10],
          .target_key = v[11],
          .target_url = v[12],
          .public_key = v[13],
          .permission = static_cast<std::uint8_t>(base::StrToInt(v[14]))};
}

// The steps take, write under and free the lock as the operation does; a step that finds the
// lock otherwise would time something else.
void Require(bool held, const char* what) {
  if (!held) throw std::runtime_error(what);
}

int Run(const std::string& parent, int runs, int rule_count) {
  testkit::TempDir bench_folder(parent, "store_bench");
  const std::string folder = bench_folder.path().string();
  store::DirectoryStore store(folder);
  const std::string text = testkit::GenerateRuleDocument(rule_count);
  store.WriteSharedFile(kSharedDocumentFileName, text);
  store.WriteSharedFile(kLockFileName, "");

  const rules::LockSettings lock = testkit::DefaultLock();
  // A rule near the end, so the lookup walks most of the document.
  const testkit::GeneratedRule target = testkit::GenerateRule(rule_count - rule_count / 1000 - 1);
  const std::string target_id = target.RuleId();

  int change = 0;
  bench::Timed operation{"ReplaceRule", [&] {
                           testkit::ReplaceRule(
                               store, RuleOf(target, "run " + std::to_string(++change)), lock);
                         }};
  bench::Timed floor{"floor", [&] { bench::ReadAndRewriteDocument(store); }};

  // The rule operation's steps, each on its own.
  std::string stored;
  std::optional<rules::RuleDocument> document;
  std::string serialised;
  const store::TextSource serialised_text = [&](const auto& sink) { sink(serialised); };
  std::unique_ptr<store::Store::Hold> hold;
  std::vector<bench::Timed> steps = {
      {"take lock",
       [&] {
         hold = store.TakeLock(kLockFileName, lock.holder, false, nullptr).hold;
         Require(hold != nullptr, "the lock was not free");
       }},
      {"read", [&] { stored = store.ReadSharedFile(kSharedDocumentFileName); }},
      // As the operation scans: the text moves into the document, which scans it where it lies
      // and notes every rule, since the operation names no keys. The last round's document goes
      // first, as a load into a document that held one.
      {"scan",
       [&] {
         document.emplace(std::move(stored), rules::RuleDocument::Encoding::kDeclared,
                          kSharedDocumentFileName);
       }},
      // Answered from what the scan noted.
      {"find", [&] { document->Find(target.PracticeCode(), target_id); }},
      {"serialise", [&] { serialised = document->Text(); }},
      {"write",
       [&] {
         Require(hold->Write(kSharedDocumentFileName, serialised_text).still_held,
                 "the lock was lost");
       }},
      {"unlock", [&] { hold->Release(); }},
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
