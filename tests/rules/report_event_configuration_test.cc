// The shared document's steps seen from the shared file service: a recording fake stands in for
// the service (a component outside this program), so the tests see every call, in order, and
// can make any call fail.
#include "rules/report_event_configuration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "logging/logging.h"
#include "machine/components.h"
#include "os/file_system.h"
#include "os/pause.h"
#include "rules/owner_list.h"
#include "testkit/message_of.h"
#include "xml/document.h"

namespace {

using rules::kLockFileName;
using rules::kSharedDocumentFileName;
using rules::TOwnerList;
using rules::TReportEventConfiguration;
using rules::TReportRule;
using Strings = std::vector<std::string>;
using testkit::ClassAndMessageIfAny;
using namespace std::chrono_literals;

constexpr char kOneRule[] = R"(<?xml version="1.0" encoding="utf-8"?>
<ReportEvents><rule ruleId="A1" practiceCode="P1" provider="one"/></ReportEvents>)";

// What the fake service objects of one test share: the stored texts, a record of every call,
// and the call to fail.
struct FakeStore {
  std::map<std::string, std::string> files{};
  Strings calls{};             // "#<object> <call>", objects numbered from 1 in order of creation
  std::string failing_call{};  // a call whose record holds this text throws EOleSysError
  int created = 0;
  int alive = 0;

  int Count(const std::string& call) const {
    int count = 0;
    for (const std::string& c : calls) count += c.find(call) != std::string::npos;
    return count;
  }
};

class FakeService : public store::ISharedFileService {
 public:
  explicit FakeService(FakeStore& store) : store_(store), id_(++store.created) {
    ++store_.alive;
    Record("created");
  }
  ~FakeService() override {
    --store_.alive;
    store_.calls.push_back("#" + std::to_string(id_) + " released");
  }

  void PrepareService(std::int32_t selector) override {
    Record("PrepareService(" + std::to_string(selector) + ")");
  }
  std::string ReadSharedFile(const std::string& name) override {
    Record("Read " + name);
    return store_.files[name];
  }
  std::int32_t WriteSharedFile(const std::string& name, const std::string& text) override {
    // The document's text is looked at in the files, not in the record.
    Record(name == kLockFileName ? "Write " + name + " \"" + text + "\"" : "Write " + name);
    store_.files[name] = text;
    return 0;
  }

 protected:
  void Record(const std::string& call) {
    std::string record = "#" + std::to_string(id_) + " " + call;
    store_.calls.push_back(record);
    if (!store_.failing_call.empty() && record.find(store_.failing_call) != std::string::npos) {
      throw base::EOleSysError("Fake service failed: " + call);
    }
  }

  FakeStore& store_;

 private:
  const int id_;
};

// A service that tests and takes the lock in one step.
class FakeAtomicService : public FakeService, public store::IAtomicLockTake {
 public:
  using FakeService::FakeService;

  std::string TakeIfFree(const std::string& name, const std::string& holder) override {
    Record("TakeIfFree " + name + " \"" + holder + "\"");
    std::string& text = store_.files[name];
    std::string found = text;
    if (found.empty()) text = holder;
    return found;
  }
};

enum class Service { kPlain, kAtomic };

void PrintTo(Service service, std::ostream* out) {
  *out << (service == Service::kAtomic ? "Atomic" : "Plain");
}

// The shared document over a fake service, with counted pauses and the Debug log switched on.
// The log is this binary's real log file, emptied for each test.
class SharedDocumentTest : public ::testing::Test {
 protected:
  explicit SharedDocumentTest(Service service = Service::kPlain)
      : factory_(store::kSharedFileServiceClassId, [this, service] {
          return service == Service::kAtomic
                     ? std::unique_ptr<os::ComObject>(new FakeAtomicService(store_))
                     : std::unique_ptr<os::ComObject>(new FakeService(store_));
        }) {
    std::filesystem::remove(logging::LogFilePath());
    logging::MinimumLogLevel = logging::LogLevel::Debug;
  }
  ~SharedDocumentTest() override { logging::MinimumLogLevel = previous_level_; }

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

  // The calls that name the lock file, without the object number.
  Strings LockCalls() const {
    Strings calls;
    for (const std::string& call : store_.calls) {
      if (call.find(kLockFileName) != std::string::npos)
        calls.push_back(call.substr(call.find(' ') + 1));
    }
    return calls;
  }

  const logging::LogLevel previous_level_ = logging::MinimumLogLevel;
  FakeStore store_;
  machine::ScopedComFactory factory_;
  std::vector<std::chrono::milliseconds> pauses_;
  std::function<void()> on_pause_;
  os::ScopedPauseReplacement pause_replacement_{[this](std::chrono::milliseconds d) {
    pauses_.push_back(d);
    if (on_pause_) on_pause_();
  }};
  const std::string holder_ = rules::LockHolderName();
  TReportEventConfiguration shared_;
};

// The lock protocol, over a service without and with the one-step take.
class LockTest : public SharedDocumentTest, public ::testing::WithParamInterface<Service> {
 protected:
  LockTest() : SharedDocumentTest(GetParam()) {}

  std::string ReadCall() const {
    return GetParam() == Service::kAtomic
               ? std::string("TakeIfFree ") + kLockFileName + " \"" + holder_ + "\""
               : std::string("Read ") + kLockFileName;
  }
  std::string WriteCall(const std::string& text) const {
    return std::string("Write ") + kLockFileName + " \"" + text + "\"";
  }
};

INSTANTIATE_TEST_SUITE_P(Services, LockTest, ::testing::Values(Service::kPlain, Service::kAtomic),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

TEST_P(LockTest, FreeLockIsTakenAtOnce) {
  for (bool written : {true, false}) {  // written empty, or never written
    SCOPED_TRACE(written ? "empty" : "never written");
    store_.files.clear();
    store_.calls.clear();
    if (written) store_.files[kLockFileName] = "";
    std::filesystem::remove(logging::LogFilePath());

    shared_.Lock();

    Strings expected = {ReadCall()};
    if (GetParam() == Service::kPlain) expected.push_back(WriteCall(holder_));
    EXPECT_EQ(LockCalls(), expected);
    EXPECT_EQ(store_.files[kLockFileName], holder_);
    EXPECT_TRUE(pauses_.empty());
    EXPECT_EQ(LogLines(), Strings{"Debug,Lock file content \"\""});
    shared_.Unlock();
  }
  EXPECT_EQ(store_.alive, 0);
}

TEST_P(LockTest, LockThatStaysTakenIsBrokenAfter61Pauses) {
  // A lock left behind by this same computer is no different: nothing tells a live holder from
  // a dead one but the wait.
  for (const std::string& holder : {std::string("OTHER-PC"), holder_}) {
    SCOPED_TRACE(holder);
    store_.calls.clear();
    pauses_.clear();
    store_.files[kLockFileName] = holder;
    std::filesystem::remove(logging::LogFilePath());

    shared_.Lock();

    EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>(61, 500ms));
    Strings expected(61, ReadCall());
    expected.push_back(WriteCall(""));
    expected.push_back(WriteCall(holder_));
    EXPECT_EQ(LockCalls(), expected);
    EXPECT_EQ(store_.files[kLockFileName], holder_);

    Strings log = {"Debug,Lock file content \"" + holder + "\""};
    log.insert(log.end(), 61, "Debug,reportEvents.lck locked by " + holder);
    log.push_back("Warning,Deleting lock file");
    EXPECT_EQ(LogLines(), log);
  }
}

TEST_P(LockTest, LockFreedDuringTheWaitIsTakenAtTheNextRead) {
  store_.files[kLockFileName] = "OTHER-PC";
  on_pause_ = [this] {
    if (pauses_.size() == 3) store_.files[kLockFileName] = "";
  };

  shared_.Lock();

  EXPECT_EQ(pauses_.size(), 3u);
  Strings expected(4, ReadCall());
  if (GetParam() == Service::kPlain) expected.push_back(WriteCall(holder_));
  EXPECT_EQ(LockCalls(), expected);
  EXPECT_EQ(store_.files[kLockFileName], holder_);
  EXPECT_EQ(LogLines(), (Strings{"Debug,Lock file content \"OTHER-PC\"",
                                 "Debug,reportEvents.lck locked by OTHER-PC",
                                 "Debug,reportEvents.lck locked by OTHER-PC",
                                 "Debug,reportEvents.lck locked by OTHER-PC"}));
}

TEST_F(SharedDocumentTest, UnlockEmptiesALockThatAnotherTookOver) {
  shared_.Lock();
  store_.files[kLockFileName] = "OTHER-PC";
  store_.calls.clear();

  shared_.Unlock();

  // The lock's service object serves the unlock too, and goes with it.
  EXPECT_EQ(store_.calls, (Strings{"#1 Write reportEvents.lck \"\"", "#1 released"}));
  EXPECT_EQ(store_.files[kLockFileName], "");
  EXPECT_EQ(store_.alive, 0);
}

// The steps of one rule operation share one service object, prepared first and released when
// the lock is freed; the next operation gets a new one.
TEST_F(SharedDocumentTest, EachRuleOperationUsesOneServiceObject) {
  const Strings lock = {"Read reportEvents.lck", "Write reportEvents.lck \"" + holder_ + "\""};
  const Strings refresh = {"Read reportEvents.xml"};
  const Strings save = {"Write reportEvents.xml"};
  const Strings unlock = {"Write reportEvents.lck \"\""};
  struct Case {
    const char* name;
    std::function<void(TReportEventConfiguration&)> operation;
    std::vector<Strings> steps;
  } cases[] = {
      {"LoadRules",
       [](auto& d) {
         TOwnerList<TReportRule> list;
         d.LoadRules(list, "");
       },
       {lock, refresh, unlock}},
      {"FindRule", [](auto& d) { d.FindRule("P1", "{A1}"); }, {lock, refresh, unlock}},
      {"FindRule, not found",
       [](auto& d) { EXPECT_ANY_THROW(d.FindRule("P1", "{A9}")); },
       {lock, refresh, unlock}},
      {"AddRule",
       [](auto& d) { d.AddRule({.ruleId = "{A2}", .practiceCode = "P1"}); },
       {lock, refresh, save, unlock}},
      {"ReplaceRule",
       [](auto& d) { d.ReplaceRule({.ruleId = "{A1}", .practiceCode = "P1"}); },
       {lock, refresh, save, unlock}},
      {"DeleteRule", [](auto& d) { d.DeleteRule("P1", "{A1}"); }, {lock, refresh, save, unlock}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_ = FakeStore{.files = {{kSharedDocumentFileName, kOneRule}}};

    for (int run = 1; run <= 2; ++run) {
      store_.files[kSharedDocumentFileName] = kOneRule;
      store_.calls.clear();
      c.operation(shared_);

      const std::string id = "#" + std::to_string(run) + " ";
      Strings expected = {id + "created", id + "PrepareService(0)"};
      for (const Strings& step : c.steps) {
        for (const std::string& call : step) expected.push_back(id + call);
      }
      expected.push_back(id + "released");
      EXPECT_EQ(store_.calls, expected);
      EXPECT_EQ(store_.alive, 0);
    }
  }
}

TEST_F(SharedDocumentTest, StoredTextIsReadAndWrittenWhole) {
  store_.files[kSharedDocumentFileName] = kOneRule;
  shared_.ReplaceRule({.ruleId = "{A1}", .practiceCode = "P1", .provider = "new"});
  EXPECT_EQ(shared_.FindRule("P1", "{A1}")->provider, "new");

  // Every operation reads the stored text anew: a change made by another installer is seen.
  store_.files[kSharedDocumentFileName] =
      R"(<ReportEvents><rule ruleId="A7" practiceCode="P1"/></ReportEvents>)";
  EXPECT_EQ(ClassAndMessageIfAny([&] { shared_.FindRule("P1", "{A1}"); }),
            "Exception: Rule not found");
  EXPECT_EQ(shared_.FindRule("P1", "{A7}")->ruleId, "{A7}");
}

// A failing service call ends the rule operation. A failure of Lock ends it at once, before
// anything is read or written; the other steps' failures end it with Unlock run all the same.
TEST_F(SharedDocumentTest, FailingServiceCalls) {
  const std::string take = "Write reportEvents.lck \"" + holder_ + "\"";
  const std::string lock_free = "Debug,Lock file content \"\"";
  struct Case {
    std::string failing_call;
    std::string raised;  // by AddRule
    bool unlocked;       // whether Unlock ran
    bool saved;          // whether the new rule was stored
    Strings log;
  } cases[] = {
      // A lock that cannot be taken ends the operation before anything is read.
      {"#1 PrepareService",
       "EOleSysError: Fake service failed: PrepareService(0)",
       false,
       false,
       {}},
      {"Read reportEvents.lck",
       "EOleSysError: Fake service failed: Read reportEvents.lck",
       false,
       false,
       {}},
      {take, "EOleSysError: Fake service failed: " + take, false, false, {lock_free}},
      {"Read reportEvents.xml",
       "EOleSysError: Fake service failed: Read reportEvents.xml",
       true,
       false,
       {lock_free}},
      {"Write reportEvents.xml",
       "EOleSysError: Fake service failed: Write reportEvents.xml",
       true,
       false,
       {lock_free}},
      {"Write reportEvents.lck \"\"",
       "EOleSysError: Fake service failed: Write reportEvents.lck \"\"",
       true,
       true,
       {lock_free}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing_call);
    store_ =
        FakeStore{.files = {{kSharedDocumentFileName, kOneRule}}, .failing_call = c.failing_call};
    std::filesystem::remove(logging::LogFilePath());

    EXPECT_EQ(
        ClassAndMessageIfAny([&] { shared_.AddRule({.ruleId = "{A2}", .practiceCode = "P1"}); }),
        c.raised);

    EXPECT_EQ(store_.alive, 0);
    EXPECT_EQ(store_.Count("Write reportEvents.lck \"\""), c.unlocked ? 1 : 0);
    EXPECT_EQ(store_.Count("Read reportEvents.xml"), c.unlocked ? 1 : 0);
    EXPECT_EQ(store_.files[kSharedDocumentFileName] != kOneRule, c.saved);
    EXPECT_EQ(LogLines(), c.log);
  }
}

// A service that cannot be created fails the operation at its Lock, before anything is read.
TEST_F(SharedDocumentTest, ServiceThatCannotBeCreated) {
  struct Case {
    const char* name;
    machine::ComFactory factory;
    std::string raised;
  } cases[] = {
      {"not registered", nullptr,
       "EOleSysError: Class not registered ({DC5952E6-07FA-4675-B8B4-0400A1EC1F26})"},
      {"no such interface", [] { return std::make_unique<os::ComObject>(); },
       "EOleSysError: No such interface supported ({96A873AA-903D-44B2-93A1-D09FC44B3FBF})"},
      {"foreign exception",
       []() -> std::unique_ptr<os::ComObject> { throw std::runtime_error("disk on fire"); },
       "disk on fire"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine::ScopedComFactory broken(store::kSharedFileServiceClassId, c.factory);
    std::filesystem::remove(logging::LogFilePath());

    EXPECT_EQ(ClassAndMessageIfAny([&] { shared_.FindRule("P1", "{A1}"); }), c.raised);
    EXPECT_EQ(LogLines(), Strings{});
  }
}

// Stored document text that is empty, or that does not parse.
TEST_F(SharedDocumentTest, StoredTextWithoutRules) {
  struct Case {
    const char* name;
    const char* stored;
    bool add_works;
  } cases[] = {
      {"empty", "", true},
      {"white space", " \r\n\t ", false},
      {"cut short", "<ReportEvents><rule ruleId=\"A1\" practiceCode=\"P1\"/>", false},
      {"not XML", "reportEvents", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_ = FakeStore{.files = {{kSharedDocumentFileName, c.stored}}};

    TOwnerList<TReportRule> list;
    shared_.LoadRules(list, "");
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(ClassAndMessageIfAny([&] { shared_.FindRule("P1", "{A1}"); }),
              "Exception: Rule not found");
    EXPECT_EQ(ClassAndMessageIfAny([&] { shared_.DeleteRule("P1", "{A1}"); }),
              "Exception: Rule not found");

    std::string added = ClassAndMessageIfAny(
        [&] { shared_.AddRule({.ruleId = "{A1}", .practiceCode = "P1", .provider = "added"}); });
    EXPECT_EQ(added.empty(), c.add_works) << added;
    EXPECT_EQ(store_.files[kLockFileName], "");
    if (!c.add_works) {
      EXPECT_EQ(store_.Count("Write reportEvents.xml"), 0);
      EXPECT_EQ(store_.files[kSharedDocumentFileName], c.stored);
      continue;
    }
    xml::XmlDocument stored;
    ASSERT_TRUE(stored.LoadXml(store_.files[kSharedDocumentFileName])) << stored.LoadError();
    EXPECT_STREQ(stored.DocumentElement().name(), "ReportEvents");
    std::vector<pugi::xml_node> rules = stored.SelectNodes("/ReportEvents/*");
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_STREQ(rules[0].attribute("ruleId").value(), "A1");
    EXPECT_STREQ(rules[0].attribute("provider").value(), "added");
  }
}

}  // namespace
