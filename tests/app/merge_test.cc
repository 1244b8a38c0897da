// The installer's merge of an update file (app::ApplyUpdate, app::CheckUpdate) against a real
// folder store in a temp folder: what it adds to the merge of the rules (rules::MergeRules, whose
// own tests are in tests/rules): reading the update file, moving the progress, and installers
// merging at the same time. Where a test must see what the merge costs the shared document, the
// same folder store is reached through a wrapper that records each call. Installers merging at
// the same time are merge_worker processes, which find the store as the program does: through
// $windir/ORVClient.INI.
#include "app/merge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/exceptions.h"
#include "machine/settings.h"
#include "os/child_process.h"
#include "os/file_system.h"
#include "os/path.h"
#include "rules/rule_document.h"
#include "rules/shared_document.h"
#include "store/directory_store.h"
#include "testkit/message_of.h"
#include "testkit/recorded_store.h"
#include "testkit/rule_operations.h"
#include "testkit/scoped_environment.h"
#include "testkit/stored_document.h"
#include "testkit/temp_dir.h"

namespace {

using rules::kLockFileName;
using rules::kSharedDocumentFileName;
using testkit::ForEachStoredChild;
using testkit::MessageOf;
using testkit::RuleDocumentText;
using testkit::ScopedEnvironment;
using testkit::Summary;
using testkit::TempDir;
using Strings = std::vector<std::string>;

constexpr char kWorker[] = MERGE_WORKER_PATH;

// The rule elements of an update's rule text.
int CountRules(const std::string& rules) {
  int count = 0;
  for (size_t at = 0; (at = rules.find("<rule ", at)) != std::string::npos; ++at) ++count;
  return count;
}

// The calls a merge of `maximum` rules makes on its progress when `handled` of them are done.
Strings ProgressOf(int maximum, int handled) {
  Strings calls = {"maximum " + std::to_string(maximum)};
  for (int position = 1; position <= handled; ++position) {
    calls.push_back("position " + std::to_string(position));
    calls.push_back("events");
  }
  return calls;
}

// Progress as a list of calls; `on_events`, when set, runs at each ProcessPendingEvents.
class RecordingProgress : public app::Progress {
 public:
  void SetMaximum(std::size_t maximum) override { calls.push_back("maximum " + Number(maximum)); }
  void SetPosition(std::size_t position) override {
    calls.push_back("position " + Number(position));
  }
  void ProcessPendingEvents() override {
    calls.push_back("events");
    if (on_events) on_events();
  }

  Strings calls;
  std::function<void()> on_events;

 private:
  static std::string Number(std::size_t value) { return std::to_string(value); }
};

class MergeTest : public ::testing::Test {
 protected:
  MergeTest() {
    std::filesystem::create_directory(windir_);
    os::WriteFile(os::JoinPath(windir_, "ORVClient.INI"),
                  "[SharedFiles]\r\nDirectory=" + folder_ + "\r\n");
  }

  void WriteUpdate(const std::string& rules) { os::WriteFile(update_, RuleDocumentText(rules)); }
  void WriteStored(const std::string& rules) { WriteStoredText(RuleDocumentText(rules)); }
  void WriteStoredText(const std::string& text) {
    store_.WriteSharedFile(kSharedDocumentFileName, text);
  }
  std::string StoredText() { return store_.ReadSharedFile(kSharedDocumentFileName); }

  rules::MergeReport Merge(const std::string& practice_code = "P1") {
    return app::ApplyUpdate(update_, practice_code, *merged_store_, lock_, progress_);
  }
  // The check, on the shared document as read without the lock, as a run with /C reads it.
  rules::MergeReport Check(const std::string& practice_code = "P1") {
    rules::RuleDocument document = rules::ReadSharedDocument(*merged_store_);
    return app::CheckUpdate(update_, practice_code, document, progress_);
  }

  // The root's children as stored, by Summary. Nothing stored yet reads as no children.
  Strings StoredRules() {
    Strings rules;
    ForEachStoredChild(StoredText(),
                       [&](pugi::xml_node child) { rules.push_back(Summary(child)); });
    return rules;
  }

  TempDir dir_;
  const std::string windir_ = dir_.File("windows");
  const std::string folder_ = dir_.File("shared");
  const std::string update_ = dir_.File("update.xml");
  ScopedEnvironment windir_variable_{"windir", windir_};
  store::DirectoryStore store_{folder_};
  store::Store* merged_store_ = &store_;  // the store that Merge merges into
  const rules::LockSettings lock_ = testkit::DefaultLock();
  RecordingProgress progress_;
};

// Progress moves after each rule, while the merge holds the lock; the rules reach the store
// together, once the last one is merged.
TEST_F(MergeTest, ProgressMovesOncePerRuleUnderOneHoldOfTheLock) {
  WriteUpdate(R"(<rule ruleId="A"/><rule ruleId="B"/><rule ruleId="C"/>)");
  std::vector<size_t> stored_at_events;
  Strings lock_at_events;
  progress_.on_events = [&] {
    stored_at_events.push_back(StoredRules().size());
    lock_at_events.push_back(store_.ReadSharedFile(kLockFileName));
  };
  Merge("P1");
  // The next practice: the maximum is set again, the position is not reset before a rule is done.
  Merge("P2");
  Strings expected = ProgressOf(3, 3);
  const Strings second = ProgressOf(3, 3);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(progress_.calls, expected);
  EXPECT_EQ(stored_at_events, (std::vector<size_t>{0, 0, 0, 3, 3, 3}));
  const std::string holder = machine::LockHolderName();
  EXPECT_EQ(lock_at_events, Strings(6, holder));
  EXPECT_EQ(store_.ReadSharedFile(kLockFileName), "");
}

// A check reads the update file and moves the progress as a merge does, and works out what the
// merge would do, but neither locks nor writes the shared document. CheckUpdate works on a copy
// in memory, which keeps what each check did.
TEST_F(MergeTest, ACheckOfTheUpdateFileChangesNothing) {
  WriteStored(R"(<rule ruleId="A" practiceCode="P1" provider="old"/>)");
  WriteUpdate(R"(<rule ruleId="A" provider="new"/><rule ruleId="N" provider="added"/>)");
  const std::string stored = StoredText();
  const rules::MergeCounts counts = {.added = 1, .replaced = 1};

  EXPECT_EQ(Check("P1").counts, counts);
  EXPECT_EQ(progress_.calls, ProgressOf(2, 2));
  EXPECT_EQ(StoredText(), stored);
  EXPECT_FALSE(std::filesystem::exists(os::JoinPath(folder_, kLockFileName)));

  rules::RuleDocument copy(stored, rules::RuleDocument::Encoding::kUtf8, kSharedDocumentFileName);
  EXPECT_EQ(app::CheckUpdate(update_, "P1", copy, progress_).counts, counts);
  // The second check finds what the first would have stored.
  EXPECT_EQ(app::CheckUpdate(update_, "P1", copy, progress_).counts,
            (rules::MergeCounts{.replaced = 2, .unchanged = 2}));
  EXPECT_EQ(StoredText(), stored);
}

// A merge that fails at a rule has moved the progress for the rules before it only, after its
// maximum was set to the number of the update's rules.
TEST_F(MergeTest, ProgressStopsAtTheRuleThatFailed) {
  const std::string duplicate = R"(<rule ruleId="D" practiceCode="P1" provider="1"/>
                                   <rule ruleId="D" practiceCode="P1" provider="2"/>)";
  const std::string bad_permission =
      R"(<rule ruleId="C" practiceCode="P1" provider="c" permission="x"/>)";
  struct Case {
    const char* name;
    std::string stored;
    const char* update;
    int handled;  // rules merged before the failing one
  };
  const Case cases[] = {
      {"a key stored twice", duplicate,
       R"(<rule ruleId="N1" provider="n"/><rule ruleId="D" provider="d"/>
          <rule ruleId="N2" provider="n"/>)",
       1},
      {"a key stored twice, to be removed", duplicate, R"(<rule ruleId="D" provider="DELETE"/>)",
       0},
      {"a stored permission that is no number", bad_permission,
       R"(<rule ruleId="A" provider="a"/><rule ruleId="B" provider="b"/>
          <rule ruleId="C" provider="c" permission="1"/><rule ruleId="E" provider="e"/>)",
       2},
      {"a stored rule below another element",
       R"(<group><rule ruleId="A" practiceCode="P1" provider="a"/></group>)",
       R"(<rule ruleId="A" provider="new"/>)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteStored(c.stored);
    WriteUpdate(c.update);
    progress_.calls.clear();
    EXPECT_THROW(Merge(), base::Exception);
    EXPECT_EQ(progress_.calls, ProgressOf(CountRules(c.update), c.handled));
  }
}

// The shared document's side of the merge, seen through the recording store.
class MergeCostTest : public MergeTest {
 protected:
  MergeCostTest() { merged_store_ = &recorded_; }

  Strings calls_;
  testkit::RecordedStore recorded_{folder_, calls_};
};

TEST_F(MergeCostTest, UpdateWithoutRulesOrThatDoesNotLoadLeavesTheStoreAlone) {
  struct Case {
    const char* name;
    std::optional<std::string> update;  // nullopt: no update file
    std::string error;
    Strings progress;
  };
  const Case cases[] = {
      {"no rule elements", "<ReportEvents><group/></ReportEvents>", "", {"maximum 0"}},
      {"no update file", std::nullopt, "", {"maximum 0"}},
      {"an update that does not parse",
       "<ReportEvents><rule ruleId=\"A\">",
       "Error refreshing from " + update_ +
           ": An end tag does not match its start tag, or an element is not closed (line 1, "
           "column 32).",
       {}},
      {"an update rule whose permission is no number",
       R"(<ReportEvents><rule ruleId="A"/><rule ruleId="B" permission="x"/></ReportEvents>)",
       "'x' is not a valid integer value: the permission of the rule with ruleId \"B\" and "
       "practiceCode \"\"",
       {}},
  };
  const std::string stored = RuleDocumentText(R"(<rule ruleId="A" practiceCode="P1"/>)");
  WriteStoredText(stored);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(update_);
    if (c.update) os::WriteFile(update_, *c.update);
    progress_.calls.clear();
    if (c.error.empty()) {
      Merge();
    } else {
      EXPECT_EQ(MessageOf<base::Exception>([&] { Merge(); }), c.error);
    }
    EXPECT_EQ(progress_.calls, c.progress);
    EXPECT_EQ(calls_, Strings{});
    EXPECT_EQ(StoredText(), stored);
  }
}

// Two installers merge updates with keys in common into one store at the same time, each in a
// process of its own with the real lock and its 500 ms pauses. Each one looks a key up and
// stores it under one hold of the lock, so neither can add a key that the other added.
TEST_F(MergeTest, InstallersMergingAtTheSameTimeStoreEveryKeyOnce) {
  constexpr int kKeys = 40;
  const Strings installers = {"A", "B"};
  std::vector<os::ChildProcess> workers;
  for (const std::string& installer : installers) {
    // The keys in common come in the same order in both updates, each followed by one of the
    // installer's own keys.
    std::string rules;
    for (int i = 0; i < kKeys; ++i) {
      rules += "<rule ruleId=\"S" + std::to_string(i) + "\" provider=\"" + installer + "\"/>";
      rules += "<rule ruleId=\"" + installer + std::to_string(i) + "\"/>";
    }
    std::string update = dir_.File("update-" + installer + ".xml");
    os::WriteFile(update, RuleDocumentText(rules));
    workers.push_back(os::ChildProcess::Start({kWorker, update, "P1"}, {{"windir", windir_}}));
  }
  for (os::ChildProcess& worker : workers) {
    os::ChildProcess::Status status = worker.Wait();
    EXPECT_TRUE(status.exited && status.code == 0)
        << "exit code " << status.code << ", signal " << status.signal;
  }

  std::map<std::string, int> stored;  // key -> elements that carry it
  for (const std::string& rule : StoredRules()) ++stored[rule.substr(0, rule.find(' '))];
  std::map<std::string, int> expected;
  for (int i = 0; i < kKeys; ++i) {
    for (std::string prefix : {"P1/S", "P1/A", "P1/B"}) expected[prefix + std::to_string(i)] = 1;
  }
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(store_.ReadSharedFile(kLockFileName), "");
}

}  // namespace
