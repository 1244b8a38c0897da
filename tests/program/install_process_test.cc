// The merge of a large update as one transaction, seen from outside: the built program runs as
// real installer processes (console mode, each on a machine of its own,
// tests/program/program_machine.h) against one folder store that holds a 10,000-rule document. Two
// installers merging at the same time must both store every rule; an installer killed at any moment
// must leave the document it found or the fully merged one, never part of the merge, and a later
// run must complete.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/exceptions.h"
#include "machine/settings.h"
#include "os/child_process.h"
#include "os/process.h"
#include "program_machine.h"
#include "rules/shared_document.h"
#include "store/directory_store.h"
#include "testkit/rule_document_generator.h"
#include "testkit/stored_document.h"
#include "testkit/temp_dir.h"

namespace {

using os::ChildProcess;
using rules::kLockFileName;
using rules::kSharedDocumentFileName;
using testkit::ForEachStoredChild;
using testkit::TempDir;

// The generator's rules by index: the first kStoredRules make the document that the store holds
// before a run, the ones after them the updates (new keys, so each update only adds).
constexpr int kStoredRules = 10'000;
constexpr int kGeneratedRules = 12'400;
// The practice code that the merge never moves.
constexpr std::string_view kSharedPracticeCode = "NIMBEX";

// Where line `line` of `text` begins (its end when there are fewer lines).
size_t LineStart(const std::string& text, int line) {
  size_t at = 0;
  for (int i = 0; i < line; ++i) {
    at = text.find('\n', at);
    if (at == std::string::npos) return text.size();
    ++at;
  }
  return at;
}

// A rule document of the generator's rules [first, first + count). The generator lays a document
// out as the declaration, the root's start tag, one line per rule and the end tag, so the
// document is those lines of one generated document.
std::string GeneratedDocument(int first, int count) {
  static const std::string all = testkit::GenerateRuleDocument(kGeneratedRules);
  static const size_t rules_begin = LineStart(all, 2),
                      rules_end = LineStart(all, 2 + kGeneratedRules);
  const size_t begin = LineStart(all, 2 + first), end = LineStart(all, 2 + first + count);
  return all.substr(0, rules_begin) + all.substr(begin, end - begin) + all.substr(rules_end);
}

const std::string& StoredBeforeText() {
  static const std::string text = GeneratedDocument(0, kStoredRules);
  return text;
}

// An update of the generator's rules [first, first + count) for one practice.
struct Update {
  int first;
  int count;
  std::string practice;
};

using Attributes = std::map<std::string, std::string>;
// Each rule key (practice code and rule id) with the attributes of every element that has it.
using Rules = std::map<std::string, std::vector<Attributes>>;

std::string Key(const Attributes& rule) {
  auto value = [&](const char* name) {
    auto found = rule.find(name);
    return found == rule.end() ? std::string() : found->second;
  };
  return value("practiceCode") + " " + value("ruleId");
}

void AddRule(Rules& rules, Attributes rule) {
  std::string key = Key(rule);
  rules[key].push_back(std::move(rule));
}

// What the store holds once `updates` are merged into the document of the first kStoredRules:
// each update's rules are added, moved to its practice but for the shared ones.
Rules Expected(const std::vector<Update>& updates) {
  Rules rules;
  auto add = [&](int index, const std::string& practice) {
    testkit::GeneratedRule generated = testkit::GenerateRule(index);
    if (!practice.empty() && generated.values[1] != kSharedPracticeCode) {
      generated.values[1] = practice;
    }
    Attributes rule;
    for (size_t k = 0; k < generated.values.size(); ++k) {
      rule[testkit::GeneratedRule::kNames[k]] = generated.values[k];
    }
    AddRule(rules, std::move(rule));
  };
  for (int i = 0; i < kStoredRules; ++i) add(i, "");
  for (const Update& update : updates) {
    for (int i = update.first; i < update.first + update.count; ++i) add(i, update.practice);
  }
  return rules;
}

// The rules of a stored document's text; text that does not parse fails the test.
Rules ParseRules(const std::string& text) {
  Rules rules;
  ForEachStoredChild(text, [&](pugi::xml_node element) {
    Attributes rule;
    for (pugi::xml_attribute attribute : element.attributes()) {
      rule[attribute.name()] = attribute.value();
    }
    AddRule(rules, std::move(rule));
  });
  return rules;
}

// How `stored` differs from `expected`, where every key is held once, in a line; "" when it
// does not. Short, since the documents are too large to print.
std::string Difference(const Rules& expected, const Rules& stored) {
  int missing = 0, repeated = 0, changed = 0, extra = 0;
  std::string example;
  auto note = [&](int& count, const std::string& key) {
    if (example.empty()) example = key;
    ++count;
  };
  for (const auto& [key, elements] : expected) {
    auto found = stored.find(key);
    if (found == stored.end()) {
      note(missing, key);
    } else if (found->second.size() > 1) {
      note(repeated, key);
    } else if (found->second != elements) {
      note(changed, key);
    }
  }
  for (const auto& [key, elements] : stored) {
    if (!expected.contains(key)) note(extra, key);
  }
  if (missing + repeated + changed + extra == 0) return "";
  return std::to_string(stored.size()) + " keys stored, " + std::to_string(expected.size()) +
         " expected: " + std::to_string(missing) + " missing, " + std::to_string(repeated) +
         " held more than once, " + std::to_string(changed) + " changed, " + std::to_string(extra) +
         " not expected (first: " + example + ")";
}

// The random seed of this run, or the one given in RRI_TEST_SEED to replay a run.
unsigned Seed() {
  std::optional<std::string> given = os::EnvironmentVariable("RRI_TEST_SEED");
  return given && !given->empty() ? static_cast<unsigned>(std::stoul(*given))
                                  : std::random_device{}();
}

// A folder store that holds the document of the first kStoredRules rules, with the lock free;
// the installers' machines name its folder, and the test looks into it directly.
class InstallProcessTest : public ::testing::Test {
 protected:
  InstallProcessTest() { ResetStore(); }

  void ResetStore() {
    store_.WriteSharedFile(kSharedDocumentFileName, StoredBeforeText());
    store_.WriteSharedFile(kLockFileName, "");
  }

  std::string StoredText() { return store_.ReadSharedFile(kSharedDocumentFileName); }
  Rules Stored() { return ParseRules(StoredText()); }
  std::string Lock() { return store_.ReadSharedFile(kLockFileName); }

  // A machine of the store, with `update` as its update file.
  Machine& AddMachine(const Update& update) {
    Machine& machine = machines_.emplace_back(folder_);
    machine.WriteClientIni("");
    machine.WriteUpdate(GeneratedDocument(update.first, update.count));
    return machine;
  }

  static Strings Arguments(const Update& update) {
    return {"$UPDATE", "/S", "/P:" + update.practice};
  }

  void ExpectAllStoredWhenRunAtTheSameTime(const std::vector<Update>& updates);

  // Starts `machine`'s run of `update` and kills it once the lock file names `holder`, which
  // it then goes on naming with no sign of life. Tries again when the run got through its hold
  // before the kill; says whether a kill came in time.
  bool KillWhileHolding(Machine& machine, const Update& update, const std::string& holder) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      ResetStore();
      ChildProcess run = machine.Start(Arguments(update));
      // The summary line comes after the hold: from then on the lock never names it again.
      while (machine.StdoutSoFar().empty() && LockNow() != holder) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      run.Kill();
      run.Wait();
      if (Lock() == holder) return true;
    }
    return false;
  }

  // The lock's text, or "" while it cannot be read (replaced that moment, say).
  std::string LockNow() {
    try {
      return Lock();
    } catch (const base::Exception&) {
      return "";
    }
  }

  TempDir dir_;
  const std::string folder_ = dir_.File("shared");
  store::DirectoryStore store_{folder_};
  std::deque<Machine> machines_;  // a deque, since a Machine cannot move
};

// Runs an installer for each of `updates` at the same time, each on a machine of its own, and
// expects every rule of every update stored once and the lock free.
void InstallProcessTest::ExpectAllStoredWhenRunAtTheSameTime(const std::vector<Update>& updates) {
  for (const Update& update : updates) AddMachine(update);
  // Started one right after the other once all machines are ready, so that the runs overlap.
  std::vector<ChildProcess> runs;
  for (size_t i = 0; i < updates.size(); ++i) {
    runs.push_back(machines_[i].Start(Arguments(updates[i])));
  }

  for (size_t i = 0; i < updates.size(); ++i) {
    SCOPED_TRACE("practice " + updates[i].practice);
    Machine::Result result = machines_[i].Finish(std::move(runs[i]));
    EXPECT_EQ(result.exit_code, 0);
    // One that waits for another says so, and nothing else.
    EXPECT_TRUE(result.stderr_text.empty() ||
                result.stderr_text.starts_with("report-rule-installer: Waiting for the lock on "
                                               "the shared rule document, held by "))
        << result.stderr_text;
    EXPECT_EQ(result.stderr_text.find('\n'),
              result.stderr_text.empty() ? std::string::npos : result.stderr_text.size() - 1);
    EXPECT_EQ(machines_[i].LoggedMessages(), Strings{});
  }
  EXPECT_EQ(Difference(Expected(updates), Stored()), "");
  EXPECT_EQ(Lock(), "");
}

// Before the merge was one transaction, the waiting installer broke the lock of one that was
// still merging, and rules of one practice were lost.
TEST_F(InstallProcessTest, TwoInstallersAtTheSameTimeStoreEveryRuleOnce) {
  ExpectAllStoredWhenRunAtTheSameTime(
      {{kStoredRules, 1'200, "A"}, {kStoredRules + 1'200, 1'200, "B"}});
}

// Three: one holds the lock, two wait on its sign of life, and the lock is handed on twice.
TEST_F(InstallProcessTest, ThreeInstallersAtTheSameTimeStoreEveryRuleOnce) {
  ExpectAllStoredWhenRunAtTheSameTime(
      {{kStoredRules, 800, "A"}, {kStoredRules + 800, 800, "B"}, {kStoredRules + 1'600, 800, "C"}});
}

TEST_F(InstallProcessTest, KilledMergeLeavesTheOldDocumentOrTheMergedOneAndALaterRunCompletes) {
  constexpr int kRounds = 6;
  const Update update = {kStoredRules, 2'000, "A"};
  const Rules merged = Expected({update});
  Machine& machine = AddMachine(update);

  // A whole run first: it merges, and its length is the span over which the kills fall.
  const auto begin = std::chrono::steady_clock::now();
  Machine::Result whole = machine.Run(Arguments(update));
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - begin);
  ASSERT_EQ(whole.exit_code, 0) << whole.stderr_text;
  ASSERT_EQ(Difference(merged, Stored()), "");

  const unsigned seed = Seed();
  std::printf("random seed %u (RRI_TEST_SEED replays it), run span %lld us\n", seed,
              static_cast<long long>(span.count()));
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> delay_us(0, span.count());
  int old_documents = 0, merged_documents = 0, locks_left = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Every round starts from the document before the merge with the lock free: a lock left by
    // the round before would have the run wait to break it.
    ResetStore();
    ChildProcess run = machine.Start(Arguments(update));
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    run.Kill();
    ChildProcess::Status status = run.Wait();

    const std::string text = StoredText();
    const bool old = text == StoredBeforeText();
    if (old) {
      ++old_documents;
    } else {
      ++merged_documents;
      EXPECT_EQ(Difference(merged, ParseRules(text)), "")
          << "neither the document before the merge nor the merged one";
    }
    // A run that ended before the kill came must have completed.
    if (status.exited) {
      EXPECT_EQ(status.code, 0);
      EXPECT_FALSE(old) << "exited before the merge was stored";
    }
    // The lock file is replaced whole too: free, or naming the killed installer.
    const std::string lock = Lock();
    if (!lock.empty()) ++locks_left;
    EXPECT_TRUE(lock.empty() || lock == machine::LockHolderName()) << lock;
  }
  std::printf(
      "kills left the old document %d times, the merged one %d times, the lock taken %d times\n",
      old_documents, merged_documents, locks_left);

  // The last round's leftovers stay: the next run breaks a lock left taken, once, and merges
  // into whichever document it finds.
  Machine::Result after = machine.Run(Arguments(update));
  EXPECT_EQ(after.exit_code, 0) << after.stderr_text;
  EXPECT_EQ(machine.LoggedMessages(), Strings{});
  EXPECT_EQ(Difference(merged, Stored()), "");
  EXPECT_EQ(Lock(), "");
}

// A holder killed while it holds the lock leaves the lock file naming it, with no sign of life. The
// next installer breaks it at once when the lock names this computer and the folder is on a
// local disk, as this test's is; when it names another computer, after 61 pauses of 500 ms. It
// merges into whichever document the killed one left.
TEST_F(InstallProcessTest, AHolderKilledHoldingTheLockIsBrokenAsItsComputerDecides) {
  using namespace std::chrono_literals;
  const Update killed = {kStoredRules, 2'000, "A"};
  const Update next = {kStoredRules + 2'000, 400, "B"};
  const struct {
    const char* name;
    std::string computer;  // the killed holder's ComputerName; "" for this computer's
    std::chrono::milliseconds at_least, below;
  } cases[] = {
      {"this computer", "", 0ms, 10s},
      {"another computer", "FAR-PC", 61 * 500ms - 1s, 61 * 500ms + 15s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine& holder = AddMachine(killed);
    if (!c.computer.empty()) holder.SetEnvironment("ComputerName", c.computer);
    const std::string name = c.computer.empty() ? machine::LockHolderName() : c.computer;
    ASSERT_TRUE(KillWhileHolding(holder, killed, name));
    const bool merged = Difference(Expected({killed}), Stored()).empty();

    const auto begin = std::chrono::steady_clock::now();
    Machine::Result result = AddMachine(next).Run(Arguments(next));
    const auto took = std::chrono::steady_clock::now() - begin;

    EXPECT_EQ(result.exit_code, 0);
    std::string printed;
    if (!c.computer.empty()) {
      printed +=
          "report-rule-installer: Waiting for the lock on the shared rule document, held by ";
      printed += name + "\n";
    }
    printed += "report-rule-installer: Broke the lock on the shared rule document that ";
    printed += name + " left behind\n";
    EXPECT_EQ(result.stderr_text, printed);
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.below);
    EXPECT_EQ(Difference(merged ? Expected({killed, next}) : Expected({next}), Stored()), "");
    EXPECT_EQ(Lock(), "");
  }
}

}  // namespace
