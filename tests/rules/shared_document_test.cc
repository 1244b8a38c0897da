// The shared document under its lock, over a real folder store: the lock's take, waits and
// breaks, and one hold of the lock around the work on the document. A store that passes every
// call on to the real one records the calls, in order, and can make any of them fail.
#include "rules/shared_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/exceptions.h"
#include "logging/logging.h"
#include "logging/notice.h"
#include "os/file_system.h"
#include "os/pause.h"
#include "store/directory_store.h"
#include "testkit/message_of.h"
#include "testkit/rule_operations.h"
#include "testkit/temp_dir.h"
#include "xml/document.h"

namespace {

using rules::kLockFileName;
using rules::kSharedDocumentFileName;
using rules::ReportRule;
using rules::RuleDocument;
using Strings = std::vector<std::string>;
using testkit::ClassAndMessageIfAny;
using namespace std::chrono_literals;

constexpr char kOneRule[] = R"(<?xml version="1.0" encoding="utf-8"?>
<ReportEvents><rule ruleId="A1" practiceCode="P1" provider="one"/></ReportEvents>)";

// The real folder store, with a record of every call and one call to fail.
class RecordingStore : public store::Store {
 public:
  explicit RecordingStore(const std::string& folder) : real_(folder) {}

  bool HoldsText() const override { return real_.HoldsText(); }
  std::string ReadSharedFile(const std::string& name) override {
    Record("Read " + name);
    return real_.ReadSharedFile(name);
  }
  void CheckWritable(const std::vector<std::string>& names) override { real_.CheckWritable(names); }
  bool EveryHolderKeepsASignOfLife() const override { return real_.EveryHolderKeepsASignOfLife(); }
  bool IsLocal() const override { return local.value_or(real_.IsLocal()); }
  Take TakeLock(const std::string& name, const std::string& holder, bool take_over,
                std::unique_ptr<SignOfLife> won) override {
    Record("TakeLock " + name + (take_over ? " taking over" : ""));
    Take take = real_.TakeLock(name, holder, take_over, std::move(won));
    if (take.hold) take.hold = std::make_unique<RecordingHold>(*this, name, std::move(take.hold));
    return take;
  }
  Wait WaitForHolder(const std::string& lock_name, std::chrono::milliseconds limit) override {
    Record("WaitForHolder " + lock_name);
    wait_limits.push_back(limit);
    return real_.WaitForHolder(lock_name, limit);
  }

  // Writes as an installer that keeps no sign of life, or as someone setting the store up.
  void Put(const std::string& name, const std::string& text) { real_.WriteSharedFile(name, text); }
  std::string Stored(const std::string& name) { return real_.ReadSharedFile(name); }

  Strings calls;
  // What IsLocal says instead of the real folder's answer: a network share, say.
  std::optional<bool> local;
  std::vector<std::chrono::milliseconds> wait_limits;  // of the WaitForHolder calls, in order
  Strings failing_calls;  // a call whose record starts with one of these throws EOleSysError

 private:
  // The real hold, its calls recorded in the store's record.
  class RecordingHold : public Hold {
   public:
    RecordingHold(RecordingStore& store, std::string lock_name, std::unique_ptr<Hold> real)
        : store_(store), lock_name_(std::move(lock_name)), real_(std::move(real)) {}
    // Going unreleased releases, as the real one does, dropping the failure.
    ~RecordingHold() override {
      if (released_) return;
      try {
        Release();
      } catch (...) {
      }
    }
    Check Write(const std::string& name, const store::TextSource& source) override {
      store_.Record("Write " + name);
      return real_->Write(name, source);
    }
    // A release that fails has given up the sign of life all the same, as the real one does.
    Check Release() override {
      released_ = true;
      Check check = real_->Release();
      store_.Record("Release " + lock_name_);
      return check;
    }

   private:
    bool released_ = false;
    RecordingStore& store_;
    const std::string lock_name_;
    const std::unique_ptr<Hold> real_;
  };

  void Record(const std::string& call) {
    calls.push_back(call);
    if (std::any_of(failing_calls.begin(), failing_calls.end(),
                    [&](const std::string& failing) { return call.starts_with(failing); })) {
      throw base::EOleSysError("Store failed: " + call);
    }
  }

  store::DirectoryStore real_;
};

// The shared document in a scratch folder, with counted pauses and the Debug log switched on.
// The log is this binary's real log file, emptied for each test.
class SharedDocumentTest : public ::testing::Test {
 protected:
  SharedDocumentTest() {
    std::filesystem::remove(logging::LogFilePath());
    logging::minimum_log_level = logging::LogLevel::kDebug;
  }
  ~SharedDocumentTest() override { logging::minimum_log_level = previous_level_; }

  // The lines of the log, each without its date-time text: "Debug,<message>".
  static Strings LogLines() {
    Strings lines;
    std::string path = logging::LogFilePath();
    if (!os::FileExists(path)) return lines;
    std::string text = os::ReadFile(path);
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      std::string line = text.substr(start, end - start);
      lines.push_back(line.substr(line.find(',') + 1));
    }
    return lines;
  }

  void ClearRecords() {
    store_.calls.clear();
    store_.wait_limits.clear();
    pauses_.clear();
    std::filesystem::remove(logging::LogFilePath());
  }

  const logging::LogLevel previous_level_ = logging::minimum_log_level;
  testkit::TempDir dir_;
  RecordingStore store_{dir_.path().string()};
  std::vector<std::chrono::milliseconds> pauses_;
  std::function<void()> on_pause_;
  os::ScopedPauseReplacement pause_replacement_{[this](std::chrono::milliseconds d) {
    pauses_.push_back(d);
    if (on_pause_) on_pause_();
  }};
  const rules::LockSettings lock_ = testkit::DefaultLock();
};

TEST_F(SharedDocumentTest, FreeLockIsTakenAtOnceAndFreedByRelease) {
  for (bool written : {false, true}) {  // never written, or written empty
    SCOPED_TRACE(written ? "empty" : "never written");
    if (written) store_.Put(kLockFileName, "");
    ClearRecords();
    {
      rules::SharedDocumentLock lock(store_, lock_);
      EXPECT_EQ(store_.Stored(kLockFileName), lock_.holder);
      lock.Release();
    }
    EXPECT_EQ(store_.calls, (Strings{"TakeLock reportEvents.lck", "Release reportEvents.lck"}));
    EXPECT_EQ(store_.Stored(kLockFileName), "");
    EXPECT_TRUE(pauses_.empty());
    EXPECT_EQ(LogLines(), Strings{"Debug,Lock file content \"\""});
  }
}

// A lock that an installer without a sign of life wrote (an older version, or one that ended
// without freeing it): nothing tells a live holder of that kind from a dead one but the wait, so
// it is broken after 61 pauses. A lock that names this computer in a folder that only this
// computer reaches was left by an installer of this computer that ended, since every one of them
// keeps a sign of life that would be seen here: it is broken at once. On a share that other
// computers reach, one of them may carry the same name, and it waits as any other.
TEST_F(SharedDocumentTest, LockLeftBehindIsBrokenAfter61PausesUnlessThisComputerLeftIt) {
  struct Case {
    const char* name;
    std::string holder;
    std::optional<bool> local;  // nullopt: the scratch folder's own answer (a local disk)
    size_t pauses;
  };
  const Case cases[] = {
      {"another computer's, in a local folder", "OTHER-PC", std::nullopt, 61},
      {"another computer's, on a share", "OTHER-PC", false, 61},
      {"this computer's, on a share", lock_.holder, false, 61},
      {"this computer's, in a local folder", lock_.holder, std::nullopt, 0},
  };
  ASSERT_TRUE(store_.IsLocal());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_.local = c.local;
    store_.Put(kLockFileName, c.holder);
    ClearRecords();
    std::vector<std::string> notices;
    logging::ErrorEcho echo([&](std::string_view notice) { notices.emplace_back(notice); });

    rules::SharedDocumentLock lock(store_, lock_);

    EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>(c.pauses, 500ms));
    // A take after each pause, the last of which takes over; at once, the first take is followed
    // by the one that takes over.
    const size_t takes = std::max<size_t>(c.pauses, 1);
    Strings expected(takes, "TakeLock reportEvents.lck");
    expected.push_back("TakeLock reportEvents.lck taking over");
    EXPECT_EQ(store_.calls, expected);
    EXPECT_EQ(store_.Stored(kLockFileName), lock_.holder);

    Strings log = {"Debug,Lock file content \"" + c.holder + "\""};
    log.insert(log.end(), takes, "Debug,reportEvents.lck locked by " + c.holder);
    log.push_back("Warning,Deleting lock file");
    EXPECT_EQ(LogLines(), log);
    // Broken at once, it was never waited for.
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(),
              "Broke the lock on the shared rule document that " + c.holder + " left behind");
    EXPECT_EQ(notices.size(), c.pauses == 0 ? 1u : 2u);
    lock.Release();
  }
}

TEST_F(SharedDocumentTest, LockFreedDuringTheWaitIsTakenAtTheNextTake) {
  store_.Put(kLockFileName, "OTHER-PC");
  ClearRecords();
  on_pause_ = [this] {
    if (pauses_.size() == 3) store_.Put(kLockFileName, "");
  };

  rules::SharedDocumentLock lock(store_, lock_);

  EXPECT_EQ(pauses_.size(), 3u);
  EXPECT_EQ(store_.calls, Strings(4, "TakeLock reportEvents.lck"));
  EXPECT_EQ(store_.Stored(kLockFileName), lock_.holder);
  EXPECT_EQ(LogLines(), (Strings{"Debug,Lock file content \"OTHER-PC\"",
                                 "Debug,reportEvents.lck locked by OTHER-PC",
                                 "Debug,reportEvents.lck locked by OTHER-PC",
                                 "Debug,reportEvents.lck locked by OTHER-PC"}));
}

// A holder at work (another store object here, whose ".live" flock is as another process's) is
// waited for on its sign of life, without pauses, and the lock is taken in the take that follows
// its letting go: one "locked by" line, one wait. A holder that ends without freeing the lock
// leaves it behind, to be polled and broken as any other. The timeout counts from the start of
// the take, by the clock; a setting that is unusable fails only a take that has to wait.
TEST_F(SharedDocumentTest, HolderAtWorkIsWaitedForOnItsSignOfLife) {
  using State = store::Store::TakeState;
  enum class Holder { kFrees, kEnds, kKeeps };
  struct Case {
    const char* name;
    Holder holder;  // what the holder does after 300 ms of the wait
    int timeout_seconds;
    std::string timeout_error;
    Strings calls;
    size_t pauses;
    std::string raised;  // "" when the lock is taken
  };
  const std::string take = "TakeLock reportEvents.lck", wait = "WaitForHolder reportEvents.lck",
                    release = "Release reportEvents.lck";
  const Strings left_behind = [&] {
    Strings calls = {take, wait};
    calls.insert(calls.end(), 61, take);
    calls.insert(calls.end(), {"TakeLock reportEvents.lck taking over", release});
    return calls;
  }();
  const Case cases[] = {
      {"frees the lock", Holder::kFrees, 30, "", {take, wait, take, release}, 0, ""},
      {"ends without freeing it", Holder::kEnds, 30, "", left_behind, 61, ""},
      {"keeps it past the timeout",
       Holder::kKeeps,
       1,
       "",
       {take, wait, take},
       0,
       "ESharedLockError: The shared rule document is locked by OTHER-PC, whose installer is "
       "still at work; gave up waiting after 1 s"},
      {"keeps it, no timeout",
       Holder::kKeeps,
       0,
       "",
       {take},
       0,
       "ESharedLockError: The shared rule document is locked by OTHER-PC, whose installer is "
       "still at work; gave up waiting after 0 s"},
      {"keeps it, unusable timeout",
       Holder::kKeeps,
       600,
       "LockTimeout is no number",
       {take},
       0,
       "EConvertError: LockTimeout is no number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store::DirectoryStore other(dir_.path().string());
    // A holder that ends leaves its sign of life and its name: a hold whose name the lock file
    // does not hold frees nothing.
    store::Store::Take taken = other.TakeLock(
        kLockFileName, c.holder == Holder::kEnds ? "ENDING-PC" : "OTHER-PC", false, nullptr);
    ASSERT_EQ(taken.state, State::kTaken);
    store_.Put(kLockFileName, "OTHER-PC");
    ClearRecords();
    std::atomic<bool> let_go = false;
    std::thread holder([&] {
      if (c.holder == Holder::kKeeps) return;
      std::this_thread::sleep_for(300ms);
      let_go = true;
      taken.hold.reset();
    });
    rules::LockSettings settings = lock_;
    settings.timeout = std::chrono::seconds(c.timeout_seconds);
    settings.timeout_error = c.timeout_error;

    const std::string raised =
        ClassAndMessageIfAny([&] { rules::SharedDocumentLock lock(store_, settings); });
    const bool let_go_before_the_end = let_go;
    holder.join();

    EXPECT_EQ(raised, c.raised);
    // The wait goes in slices, to see a stop: one wait here is a run of them.
    Strings calls = store_.calls;
    calls.erase(std::unique(calls.begin(), calls.end(),
                            [&](const std::string& a, const std::string& b) {
                              return a == wait && b == wait;
                            }),
                calls.end());
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(pauses_.size(), c.pauses);
    if (c.holder != Holder::kKeeps) {
      EXPECT_TRUE(let_go_before_the_end);
    }
    // The wait is bounded by what is left of the timeout, and each slice by 200 ms.
    for (std::chrono::milliseconds limit : store_.wait_limits) {
      EXPECT_GT(limit, 0ms);
      EXPECT_LE(limit, std::chrono::seconds(c.timeout_seconds));
      EXPECT_LE(limit, 200ms);
    }
    Strings log = {"Debug,Lock file content \"OTHER-PC\""};
    log.insert(log.end(), std::count(c.calls.begin() + 1, c.calls.end(), take) + 1,
               "Debug,reportEvents.lck locked by OTHER-PC");
    if (c.holder == Holder::kFrees) log.pop_back();  // the last take got it
    if (c.holder == Holder::kEnds) log.push_back("Warning,Deleting lock file");
    EXPECT_EQ(LogLines(), log);
    taken.hold.reset();
    store_.Put(kLockFileName, "");
  }
}

// A lock that another installer took over stays theirs: the release leaves it, and a write under
// it stores nothing.
TEST_F(SharedDocumentTest, LockTakenOverStaysWithItsNewHolder) {
  store_.Put(kSharedDocumentFileName, kOneRule);
  rules::SharedDocumentLock lock(store_, lock_);
  store_.Put(kLockFileName, "OTHER-PC");

  EXPECT_EQ(ClassAndMessageIfAny([&] { lock.Write(rules::ReadSharedDocument(store_)); }),
            "ESharedLockError: The lock on the shared rule document was taken over by OTHER-PC; "
            "nothing was saved");
  lock.Release();

  EXPECT_EQ(store_.Stored(kLockFileName), "OTHER-PC");
  EXPECT_EQ(store_.Stored(kSharedDocumentFileName), kOneRule);
}

// The lock file's text is whatever was written there: a long one is named by its start and its
// length in the log's lines, the notices and the errors.
TEST_F(SharedDocumentTest, ALongHolderNameIsCutWhereverItIsNamed) {
  const std::string holder(5000, 'H');
  const std::string shown = std::string(200, 'H') + "\xE2\x80\xA6 (a value of 5,000 bytes)";
  store_.Put(kSharedDocumentFileName, kOneRule);
  store_.Put(kLockFileName, holder);
  ClearRecords();
  Strings notices;
  logging::ErrorEcho echo([&](std::string_view message) { notices.emplace_back(message); });

  rules::SharedDocumentLock lock(store_, lock_);
  store_.Put(kLockFileName, holder);  // and taken over again

  EXPECT_EQ(notices,
            (Strings{"Waiting for the lock on the shared rule document, held by " + shown,
                     "Broke the lock on the shared rule document that " + shown + " left behind"}));
  const Strings log = LogLines();
  ASSERT_EQ(log.size(), 63u);
  EXPECT_EQ(log[0], "Debug,Lock file content \"" + shown + "\"");
  EXPECT_EQ(log[1], "Debug,reportEvents.lck locked by " + shown);
  EXPECT_EQ(ClassAndMessageIfAny([&] { lock.Write(rules::ReadSharedDocument(store_)); }),
            "ESharedLockError: The lock on the shared rule document was taken over by " + shown +
                "; nothing was saved");
  lock.Release();
}

// A save refused because the lock was taken over is what a release that fails after it adds to,
// in the refusal's own class.
TEST_F(SharedDocumentTest, ASaveRefusedThenAFailedReleaseSayFirstThatNothingWasSaved) {
  store_.Put(kSharedDocumentFileName, kOneRule);
  store_.failing_calls = {"Release"};
  EXPECT_EQ(ClassAndMessageIfAny([&] {
              rules::WithLockedDocument(store_, lock_, {}, [&](RuleDocument& document) {
                document.Add({.rule_id = "A9", .practice_code = "P1"});
                store_.Put(kLockFileName, "OTHER-PC");
              });
            }),
            "ESharedLockError: The lock on the shared rule document was taken over by OTHER-PC; "
            "nothing was saved; the lock could not be freed either: Store failed: Release "
            "reportEvents.lck");
  store_.failing_calls.clear();
  EXPECT_EQ(store_.Stored(kLockFileName), "OTHER-PC");
  EXPECT_EQ(store_.Stored(kSharedDocumentFileName), kOneRule);
}

// A lock whose holder never freed it is freed when the lock object goes.
TEST_F(SharedDocumentTest, LockNotReleasedIsFreedWhenItGoes) {
  { rules::SharedDocumentLock lock(store_, lock_); }
  EXPECT_EQ(store_.Stored(kLockFileName), "");
  EXPECT_EQ(store_.calls, (Strings{"TakeLock reportEvents.lck", "Release reportEvents.lck"}));
}

// One hold of the lock: take, read, the work, a write only when the work changed the document
// (also when it then failed), release on every path once the take succeeded.
TEST_F(SharedDocumentTest, HoldRunsTheWorkBetweenReadAndWriteAndReleasesOnEveryPath) {
  using Work = std::function<void(RuleDocument&)>;
  const Work look = [](RuleDocument& d) { rules::OnlyRule(d.Find("P1", "A1"), "P1", "A1"); };
  const Work look_for_missing = [](RuleDocument& d) {
    rules::OnlyRule(d.Find("P1", "A9"), "P1", "A9");
  };
  const Work add = [](RuleDocument& d) { d.Add({.rule_id = "A9", .practice_code = "P1"}); };
  const Work add_then_fail = [](RuleDocument& d) {
    d.Add({.rule_id = "A9", .practice_code = "P1"});
    throw base::Exception("work failed");
  };
  const Strings take = {"TakeLock reportEvents.lck"};
  const Strings unsaved = {"TakeLock reportEvents.lck", "Read reportEvents.xml",
                           "Release reportEvents.lck"};
  const Strings saved = {"TakeLock reportEvents.lck", "Read reportEvents.xml",
                         "Write reportEvents.xml", "Release reportEvents.lck"};
  struct Case {
    const char* name;
    Work work;
    Strings failing_calls;
    Strings calls;
    std::string error;
    bool stored;  // whether the added rule is in the store afterwards
  } cases[] = {
      {"look", look, {}, unsaved, "", false},
      {"look for a missing rule",
       look_for_missing,
       {},
       unsaved,
       "Exception: Rule not found",
       false},
      {"add", add, {}, saved, "", true},
      // What the work did before it failed is kept.
      {"add, then fail", add_then_fail, {}, saved, "Exception: work failed", true},
      {"add, the take fails",
       add,
       {"TakeLock"},
       take,
       "EOleSysError: Store failed: TakeLock "
       "reportEvents.lck",
       false},
      {"add, the read fails",
       add,
       {"Read"},
       unsaved,
       "EOleSysError: Store failed: Read reportEvents.xml",
       false},
      {"add, the write fails",
       add,
       {"Write"},
       saved,
       "EOleSysError: Store failed: Write reportEvents.xml",
       false},
      {"add, then fail, the write fails",
       add_then_fail,
       {"Write"},
       saved,
       "EOleSysError: Store failed: Write reportEvents.xml",
       false},
      // A failing release raises; what was written stays.
      {"look, the release fails",
       look,
       {"Release"},
       unsaved,
       "EOleSysError: Store failed: Release reportEvents.lck",
       false},
      {"add, the release fails",
       add,
       {"Release"},
       saved,
       "EOleSysError: Store failed: Release reportEvents.lck",
       true},
      // After an earlier failure, that failure is said first, in its own class.
      {"look for a missing rule, the release fails",
       look_for_missing,
       {"Release"},
       unsaved,
       "Exception: Rule not found; the lock could not be freed either: Store failed: Release "
       "reportEvents.lck",
       false},
      {"add, then fail, the release fails",
       add_then_fail,
       {"Release"},
       saved,
       "Exception: work failed; the lock could not be freed either: Store failed: Release "
       "reportEvents.lck",
       true},
      // After a failed write the rules were not saved, and that is said first.
      {"add, the write fails, the release fails",
       add,
       {"Write", "Release"},
       saved,
       "EOleSysError: Store failed: Write reportEvents.xml; the lock could not be freed either: "
       "Store failed: Release reportEvents.lck",
       false},
      {"add, then fail, the write fails, the release fails",
       add_then_fail,
       {"Write", "Release"},
       saved,
       "EOleSysError: Store failed: Write reportEvents.xml; the lock could not be freed either: "
       "Store failed: Release reportEvents.lck",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_.Put(kSharedDocumentFileName, kOneRule);
    store_.Put(kLockFileName, "");
    ClearRecords();
    store_.failing_calls = c.failing_calls;

    EXPECT_EQ(ClassAndMessageIfAny([&] { rules::WithLockedDocument(store_, lock_, {}, c.work); }),
              c.error);

    store_.failing_calls.clear();
    EXPECT_EQ(store_.calls, c.calls);
    EXPECT_EQ(store_.Stored(kSharedDocumentFileName) != kOneRule, c.stored);
    // The lock is free again, whichever call failed.
    EXPECT_EQ(store_.Stored(kLockFileName), "");
  }
}

// Each hold reads the document anew: a change that another installer saved is seen.
TEST_F(SharedDocumentTest, EveryHoldReadsWhatTheStoreHoldsNow) {
  store_.Put(kSharedDocumentFileName, kOneRule);
  testkit::ReplaceRule(store_, {.rule_id = "A1", .practice_code = "P1", .provider = "new"}, lock_);
  EXPECT_EQ(testkit::FindRule(store_, "P1", "A1", lock_).provider, "new");

  store_.Put(kSharedDocumentFileName,
             R"(<ReportEvents><rule ruleId="A7" practiceCode="P1"/></ReportEvents>)");
  EXPECT_EQ(ClassAndMessageIfAny([&] { testkit::FindRule(store_, "P1", "A1", lock_); }),
            "Exception: Rule not found");
  EXPECT_EQ(testkit::FindRule(store_, "P1", "A7", lock_).rule_id, "A7");
}

// A stored text that is empty is the document without rules; one that does not parse is
// refused where it is read, and nothing is written.
TEST_F(SharedDocumentTest, StoredTextWithoutRules) {
  struct Case {
    const char* name;
    const char* stored;
    const char* raised;  // by AddRule; "" when it works
  } cases[] = {
      {"empty", "", ""},
      {"white space", " \r\n\t ",
       "Exception: The rule document has no root element: reportEvents.xml does not parse: The "
       "document has no root element (line 2, column 3)."},
      {"cut short", "<ReportEvents><rule ruleId=\"A1\" practiceCode=\"P1\"/>",
       "Exception: The rule document has no root element: reportEvents.xml does not parse: An "
       "end tag does not match its start tag, or an element is not closed (line 1, column 52)."},
      {"not XML", "reportEvents",
       "Exception: The rule document has no root element: reportEvents.xml does not parse: There "
       "is text outside the root element (line 1, column 1)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_.Put(kSharedDocumentFileName, c.stored);

    EXPECT_EQ(ClassAndMessageIfAny([&] {
                testkit::AddRule(
                    store_, {.rule_id = "A1", .practice_code = "P1", .provider = "added"}, lock_);
              }),
              c.raised);

    EXPECT_EQ(store_.Stored(kLockFileName), "");
    if (*c.raised != '\0') {
      EXPECT_EQ(store_.Stored(kSharedDocumentFileName), c.stored);
      continue;
    }
    xml::XmlDocument stored;
    ASSERT_TRUE(stored.LoadXml(store_.Stored(kSharedDocumentFileName))) << stored.LoadError();
    EXPECT_STREQ(stored.DocumentElement().name(), "ReportEvents");
    std::vector<pugi::xml_node> rules = stored.SelectNodes("/ReportEvents/*");
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_STREQ(rules[0].attribute("ruleId").value(), "A1");
    EXPECT_STREQ(rules[0].attribute("provider").value(), "added");
  }
}

}  // namespace

// A take that waits tells whoever watches where it stands, at least once a second, and a stop
// ends it within a slice, holding nothing: for a holder at work and for one without a sign of
// life, whose lock is broken after 30.5 s.
TEST_F(SharedDocumentTest, WaitIsToldAsItGoesAndEndsOnAStop) {
  struct Case {
    const char* name;
    bool at_work;
    std::string first_text;
  };
  const Case cases[] = {
      {"holder at work", true,
       "Waiting for the lock, held by OTHER-PC \u2014 0 s (gives up after 600 s)"},
      {"no sign of life", false,
       "Waiting for the lock, held by OTHER-PC \u2014 0 s (broken in 31 s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store::DirectoryStore other(dir_.path().string());
    store::Store::Take taken;
    if (c.at_work) {
      taken = other.TakeLock(kLockFileName, "OTHER-PC", false, nullptr);
      ASSERT_TRUE(taken.hold);
    } else {
      store_.Put(kLockFileName, "OTHER-PC");
    }
    ClearRecords();
    base::StopFlag stop;
    std::vector<rules::LockWait> told;
    rules::LockSettings settings = lock_;
    settings.timeout = 600s;
    settings.stop = &stop;
    settings.on_wait = [&](const rules::LockWait& wait) {
      told.push_back(wait);
      if (told.size() == 3) stop.Request();
    };
    const auto began = std::chrono::steady_clock::now();

    EXPECT_EQ(ClassAndMessageIfAny([&] { rules::SharedDocumentLock lock(store_, settings); }),
              "EStopped: Stopped while waiting for the lock on the shared rule document");

    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(rules::LockWaitText(told[0]), c.first_text);
    EXPECT_EQ(told[0].holder_at_work, c.at_work);
    EXPECT_EQ(other.ReadSharedFile(kLockFileName), "OTHER-PC");
    EXPECT_EQ(std::count(store_.calls.begin(), store_.calls.end(), "TakeLock reportEvents.lck"),
              c.at_work ? 1 : 3);
    taken.hold.reset();
    store_.Put(kLockFileName, "");
  }
}

// A stop requested while the work runs leaves the document as it was: nothing is written, and
// the lock is freed.
TEST_F(SharedDocumentTest, StopBeforeTheWriteWritesNothing) {
  store_.Put(kSharedDocumentFileName, kOneRule);
  base::StopFlag stop;
  rules::LockSettings settings = lock_;
  settings.stop = &stop;
  ClearRecords();

  EXPECT_EQ(ClassAndMessageIfAny([&] {
              rules::WithLockedDocument(store_, settings, {}, [&](RuleDocument& document) {
                document.Add({.rule_id = "A9", .practice_code = "P1"});
                stop.Request();
              });
            }),
            "EStopped: Stopped before the shared rule document was written");

  EXPECT_EQ(store_.Stored(kSharedDocumentFileName), kOneRule);
  EXPECT_EQ(store_.Stored(kLockFileName), "");
  EXPECT_EQ(store_.calls, (Strings{"TakeLock reportEvents.lck", "Read reportEvents.xml",
                                   "Release reportEvents.lck"}));
}
