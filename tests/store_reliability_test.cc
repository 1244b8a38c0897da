// The shared document under real contention: installers are store_worker processes that reach
// the built-in folder store through a client INI of their own ($windir/ORVClient.INI naming a
// temp folder), run at the same time, and are killed part way.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/report_event_configuration.h"
#include "platform/child_process.h"
#include "platform/components.h"
#include "platform/directory_store.h"
#include "platform/file_system.h"
#include "platform/pause.h"
#include "platform/process.h"
#include "platform/xml_document.h"
#include "support/logging.h"
#include "tests/temp_dir.h"

namespace {

using config::kLockFileName;
using config::kSharedDocumentFileName;
using platform::ChildProcess;
using Strings = std::vector<std::string>;
using RuleCounts = std::map<std::string, int>;  // ruleId -> elements that carry it

constexpr char kWorker[] = STORE_WORKER_PATH;

std::string Describe(const ChildProcess::Status& status) {
  return status.exited ? "exit code " + std::to_string(status.code)
                       : "signal " + std::to_string(status.signal);
}

class StoreReliabilityTest : public ::testing::Test {
 protected:
  StoreReliabilityTest() {
    std::filesystem::create_directory(windir_);
    platform::AppendToFile(windir_ + "/ORVClient.INI",
                           "[SharedFiles]\r\nDirectory=" + folder_ + "\r\n");
    std::filesystem::remove(WorkerLogPath());
  }

  ChildProcess StartWorker(Strings args, std::map<std::string, std::string> environment = {}) {
    args.insert(args.begin(), kWorker);
    environment["windir"] = windir_;
    return ChildProcess::Start(args, environment);
  }

  // Runs a worker to its end; it must succeed.
  void RunWorker(const Strings& args, const std::map<std::string, std::string>& environment = {}) {
    ChildProcess::Status status = StartWorker(args, environment).Wait();
    EXPECT_TRUE(status.exited && status.code == 0)
        << ::testing::PrintToString(args) << " ended with " << Describe(status);
  }

  std::string Stored(const std::string& name) { return store_.ReadSharedFile(name); }

  // The rules of the stored document; a document that does not parse fails the test.
  RuleCounts StoredRules() {
    platform::XmlDocument document;
    if (!document.LoadXml(Stored(kSharedDocumentFileName))) {
      ADD_FAILURE() << "The stored document does not parse: " << document.LoadError();
      return {};
    }
    RuleCounts rules;
    for (pugi::xml_node rule : document.SelectNodes("/ReportEvents/rule")) {
      ++rules[rule.attribute("ruleId").value()];
    }
    return rules;
  }

  static std::string WorkerLogPath() { return support::LogFilePath(kWorker); }

  // How often a worker broke a lock ("Deleting lock file" in the workers' common log).
  static int BrokenLocks() {
    if (!platform::FileExists(WorkerLogPath())) return 0;
    std::string log = platform::ReadFile(WorkerLogPath());
    int count = 0;
    for (size_t at = 0; (at = log.find(",Warning,Deleting lock file\r\n", at)) != std::string::npos;
         ++at) {
      ++count;
    }
    return count;
  }

  TempDir dir_;
  const std::string windir_ = dir_.File("windows");
  const std::string folder_ = dir_.File("shared");
  platform::DirectoryStore store_{folder_};
};

TEST_F(StoreReliabilityTest, InstallersAddingAtTheSameTimeLoseNoRule) {
  constexpr int kWorkers = 6;
  constexpr int kRulesEach = 40;
  // The real 500 ms pause: a shortened one would make waiting workers count through their 61
  // pauses while others legitimately hold the lock, and break it.
  std::vector<ChildProcess> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.push_back(StartWorker({"add", "W" + std::to_string(w), std::to_string(kRulesEach)}));
  }
  for (ChildProcess& worker : workers) {
    ChildProcess::Status status = worker.Wait();
    EXPECT_TRUE(status.exited && status.code == 0) << Describe(status);
  }

  RuleCounts rules = StoredRules();
  EXPECT_EQ(rules.size(), size_t{kWorkers * kRulesEach});
  for (int w = 0; w < kWorkers; ++w) {
    for (int i = 0; i < kRulesEach; ++i) {
      std::string id = "W" + std::to_string(w) + "-" + std::to_string(i);
      EXPECT_EQ(rules[id], 1) << id;
    }
  }
  EXPECT_EQ(Stored(kLockFileName), "");
  EXPECT_EQ(BrokenLocks(), 0);
}

TEST_F(StoreReliabilityTest, KilledInstallerLeavesAWholeDocumentAndALockThatIsTakenOver) {
  constexpr int kSeeded = 3000;
  constexpr int kRounds = 20;
  RunWorker({"seed", std::to_string(kSeeded)});
  ASSERT_EQ(StoredRules().size(), size_t{kSeeded});

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_ms(20, 250);
  int stale_locks = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A worker that rewrites the whole document in a loop, killed at a random moment.
    ChildProcess churn = StartWorker({"churn", std::to_string(kSeeded)});
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    churn.Kill(SIGKILL);
    ChildProcess::Status killed = churn.Wait();
    ASSERT_EQ(killed.signal, SIGKILL) << "the worker ended by itself: " << Describe(killed);

    RuleCounts rules = StoredRules();
    EXPECT_EQ(rules.size(), size_t(kSeeded + round));
    if (!Stored(kLockFileName).empty()) ++stale_locks;

    // The next installer waits out a lock left behind (61 short pauses here) and takes it over.
    std::string added = "after-kill-" + std::to_string(round);
    RunWorker({"--pause-ms", "1", "add", added, "1"});
    rules = StoredRules();
    EXPECT_EQ(rules.size(), size_t(kSeeded + round + 1));
    EXPECT_EQ(rules[added + "-0"], 1);
    EXPECT_EQ(Stored(kLockFileName), "");
  }
  // Killed part way through a rule operation, the worker mostly holds the lock; every lock so
  // left behind was broken once, and no other.
  EXPECT_GT(stale_locks, 0);
  EXPECT_EQ(BrokenLocks(), stale_locks);
}

TEST_F(StoreReliabilityTest, LockHolderIsTheComputerNameOrElseTheHostName) {
  struct Case {
    const char* computer_name;
    std::string holder;
  } cases[] = {
      {"PC-7", "PC-7"}, {"", platform::HostName()},  // an empty name would read as a free lock
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.computer_name);
    RunWorker({"lock"}, {{"ComputerName", c.computer_name}});
    EXPECT_EQ(Stored(kLockFileName), c.holder);
    store_.WriteSharedFile(kLockFileName, "");
  }
}

// In real time: this process waits in 500 ms pauses for a lock that a worker holds, and takes it
// once the worker frees it. The worker holds the lock until told to free it, which this process
// does in its first pause, so the wait is certain to begin with the lock taken.
TEST_F(StoreReliabilityTest, LockFreedByAnotherProcessIsTakenAtTheNextRead) {
  const std::string release = dir_.File("release");
  ChildProcess holder = StartWorker({"hold", release}, {{"ComputerName", "PC-7"}});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Stored(kLockFileName).empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the worker never took the lock";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  platform::ScopedComFactory same_store(platform::kSharedFileServiceClassId, [this] {
    return std::make_unique<platform::DirectoryStore>(folder_);
  });
  int pauses = 0;
  platform::ScopedPauseReplacement real_pause([&](std::chrono::milliseconds duration) {
    if (++pauses == 1) platform::AppendToFile(release, "");
    std::this_thread::sleep_for(duration);
  });
  const support::TLogLevel previous_level = support::MinimumLogLevel;
  support::MinimumLogLevel = support::TLogLevel::Debug;
  std::filesystem::remove(support::LogFilePath());
  config::TReportEventConfiguration shared;
  shared.Lock();
  support::MinimumLogLevel = previous_level;

  EXPECT_EQ(Stored(kLockFileName), config::LockHolderName());
  ChildProcess::Status status = holder.Wait();
  EXPECT_TRUE(status.exited && status.code == 0) << Describe(status);
  std::string log = platform::ReadFile(support::LogFilePath());
  EXPECT_NE(log.find(",Debug,Lock file content \"PC-7\"\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(",Debug,reportEvents.lck locked by PC-7\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Deleting lock file"), std::string::npos) << log;
  shared.Unlock();
  EXPECT_EQ(Stored(kLockFileName), "");
}

}  // namespace
