// The shared document in the folder store under real contention: installers are store_worker
// processes that reach the built-in folder store through a client INI of their own
// ($windir/ORVClient.INI naming a temp folder), run at the same time, and are killed part way.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "logging/logging.h"
#include "logging/notice.h"
#include "machine/settings.h"
#include "os/child_process.h"
#include "os/file_system.h"
#include "os/path.h"
#include "os/pause.h"
#include "os/process.h"
#include "rules/shared_document.h"
#include "store/directory_store.h"
#include "store_workers.h"
#include "testkit/message_of.h"
#include "testkit/rule_operations.h"
#include "testkit/text.h"

namespace {

using os::ChildProcess;
using rules::kLockFileName;
using rules::kSharedDocumentFileName;
using testkit::MessageOf;

class StoreReliabilityTest : public StoreWorkersTest {
 protected:
  StoreReliabilityTest() : StoreWorkersTest(STORE_WORKER_PATH) {
    UseStore("Directory=" + folder_ + "\r\n", std::make_unique<store::DirectoryStore>(folder_));
  }

  const std::string folder_ = dir_.File("shared");
};

// Two and three installers, as on a small site, and six, each time into a folder without a
// document yet.
TEST_F(StoreReliabilityTest, InstallersAddingAtTheSameTimeLoseNoRule) {
  for (int workers : {2, 3, 6}) {
    SCOPED_TRACE(std::to_string(workers) + " installers");
    store::DirectoryStore(folder_).WriteSharedFile(kSharedDocumentFileName, "");
    ExpectConcurrentAddsLoseNoRule(workers, 40);
  }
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
    churn.Kill();
    ChildProcess::Status killed = churn.Wait();
    ASSERT_EQ(killed.signal, kKilled) << "the worker ended by itself: " << Describe(killed);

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

TEST_F(StoreReliabilityTest, AWaiterWakesWhenTheHolderLetsGoAndNotBefore) {
  ExpectWaiterWakesWhenTheHolderLetsGo();
}

// The waiter wakes at the holder's end, and then polls the lock left behind as documented.
TEST_F(StoreReliabilityTest, AHolderKilledWhileWaitedForLeavesALockBrokenAfter61Pauses) {
  ExpectHolderKilledWhileWaitedForLeavesItsLockToBeBroken(61);
}

TEST_F(StoreReliabilityTest, AHolderAliveIsWaitedForPastThe61PausesAndNeverBroken) {
  ExpectHolderAliveIsWaitedFor();
}

#ifndef _WIN32
// POSIX only: the holder is stopped by a signal.
TEST_F(StoreReliabilityTest, AStoppedHolderIsWaitedForAndNeverBroken) {
  ExpectStoppedHolderIsWaitedFor();
}
#endif

TEST_F(StoreReliabilityTest, AHolderAtWorkPastTheTimeoutMakesTheWaiterGiveUp) {
  ExpectHolderAtWorkOutlastsTheTimeout("Directory=" + folder_ + "\r\n");
}

// A store in a folder whose name is not ASCII ("règles €"), named by a client INI in each
// encoding that one may have: the worker finds the folder and stores its rule there.
TEST_F(StoreReliabilityTest, ReachesAStoreInAFolderWithANonAsciiName) {
  // Joined as text: a std::filesystem::path reads a std::string in the C library's narrow
  // encoding, which is not UTF-8 on Windows.
  const std::string folder = os::JoinPath(dir_.path().string(), "r\xC3\xA8gles \xE2\x82\xAC");
  const std::string section = "[SharedFiles]\r\nDirectory=" + folder + "\r\n";
  const std::u16string section_utf16 =
      std::filesystem::path(std::u8string(section.begin(), section.end())).u16string();
  const struct {
    const char* name;
    std::string ini;
  } cases[] = {
      {"UTF-8 without a mark", section},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + section},
      {"UTF-16LE", testkit::Utf16WithMark(section_utf16, true)},
#ifdef _WIN32
      // Windows only: without a mark, text that is no UTF-8 is in the ANSI code page, here
      // windows-1252 (the folder's name ends in U+00E8, a space and U+20AC).
      {"windows-1252 without a mark",
       "[SharedFiles]\r\nDirectory=" + dir_.File("r") + "\xE8gles \x80\r\n"},
#endif
  };
  UseStore(section, std::make_unique<store::DirectoryStore>(folder));
  int added = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os::WriteFile(client_ini_, c.ini);
    const std::string prefix = "N" + std::to_string(added++);
    RunWorker({"add", prefix, "1"});
    EXPECT_EQ(StoredRules()[prefix + "-0"], 1);
  }
  EXPECT_EQ(StoredRules().size(), size_t(added));
  EXPECT_EQ(Stored(kLockFileName), "");
  EXPECT_FALSE(std::filesystem::exists(folder_));
}

// A lock that cannot be taken (here its file is a folder) fails the operation before the
// document is read or written.
TEST_F(StoreReliabilityTest, ALockThatCannotBeTakenFailsTheOperation) {
  RunWorker({"add", "before", "1"});
  const std::string document = Stored(kSharedDocumentFileName);
  const std::string lock = os::JoinPath(folder_, kLockFileName);
  std::filesystem::remove(lock);
  std::filesystem::create_directory(lock);
  const std::string errors = dir_.File("worker.stderr");
  ChildProcess::Status status = StartWorker({"add", "W", "1"}, {}, {"", errors}).Wait();
  EXPECT_TRUE(status.exited && status.code == 1) << Describe(status);
  EXPECT_EQ(WorkerSaid(errors),
            "store_worker: Cannot read \"" + lock + "\": a folder, not a regular file\n");
  EXPECT_EQ(Stored(kSharedDocumentFileName), document);
}

TEST_F(StoreReliabilityTest, LockHolderIsTheComputerNameOrElseTheHostName) {
  struct Case {
    const char* computer_name;
    std::string holder;
  } cases[] = {
      {"PC-7", "PC-7"}, {"", os::HostName()},  // an empty name would read as a free lock
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.computer_name);
    RunWorker({"lock"}, {{"ComputerName", c.computer_name}});
    EXPECT_EQ(Stored(kLockFileName), c.holder);
    store::DirectoryStore(folder_).WriteSharedFile(kLockFileName, "");
  }
}

// The lock's wait in this process, against the folder store and a holder that is another
// store object of it, whose ".live" flock is as another process's: one that keeps its sign of
// life (its hold) is at work and is waited for on it, without pauses; one that only wrote its
// name left the lock behind, which is read again after each pause and broken after 61. Pauses
// are counted, not waited; the holder at work lets go from a thread of the test, after 300 ms.
TEST_F(StoreReliabilityTest, LiveHoldersAreWaitedForAndLocksLeftBehindBroken) {
  Strings notices;
  logging::ErrorEcho echo([&](std::string_view message) { notices.emplace_back(message); });
  const std::string waiting = "Waiting for the lock on the shared rule document, held by LIVE-PC";
  const std::string broke = "Broke the lock on the shared rule document that LIVE-PC left behind";
  enum class Holder { kLeftBehind, kFrees, kEnds, kKeeps };
  struct Case {
    const char* name;
    Holder holder;
    int timeout_seconds;
    int pauses;  // the pauses Lock makes
    std::string raised;
    Strings notices;
  };
  const Case cases[] = {
      {"left behind: broken after 61 pauses", Holder::kLeftBehind, 600, 61, "", {waiting, broke}},
      // Told once, as the wait begins.
      {"at work, freed during the wait", Holder::kFrees, 600, 0, "", {waiting}},
      // Its end drops its sign of life and leaves its name: a lock left behind from then on.
      {"at work, ended without freeing it", Holder::kEnds, 600, 61, "", {waiting, broke}},
      {"at work past the timeout",
       Holder::kKeeps,
       1,
       0,
       "The shared rule document is locked by LIVE-PC, whose installer is still at work; gave up "
       "waiting after 1 s",
       {waiting}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    store::DirectoryStore other(folder_);
    std::unique_ptr<store::Store::Hold> live;
    if (c.holder != Holder::kLeftBehind) {
      // A holder that ends leaves its sign of life and its name: a hold whose name the lock
      // file does not hold frees nothing.
      store::Store::Take take = other.TakeLock(
          kLockFileName, c.holder == Holder::kEnds ? "ENDING-PC" : "LIVE-PC", false, nullptr);
      ASSERT_EQ(take.state, store::Store::TakeState::kTaken);
      live = std::move(take.hold);
    }
    other.WriteSharedFile(kLockFileName, "LIVE-PC");
    std::atomic<bool> let_go = false;
    std::thread holder([&] {
      if (c.holder != Holder::kFrees && c.holder != Holder::kEnds) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      let_go = true;
      live.reset();
    });
    int pauses = 0;
    os::ScopedPauseReplacement counted([&](std::chrono::milliseconds) { ++pauses; });
    store::DirectoryStore mine(folder_);
    rules::LockSettings settings = testkit::DefaultLock();
    settings.timeout = std::chrono::seconds(c.timeout_seconds);
    if (c.raised.empty()) {
      rules::SharedDocumentLock lock(mine, settings);
      EXPECT_EQ(Stored(kLockFileName), machine::LockHolderName());
      lock.Release();
    } else {
      EXPECT_EQ(MessageOf<rules::ESharedLockError>(
                    [&] { rules::SharedDocumentLock lock(mine, settings); }),
                c.raised);
      EXPECT_EQ(Stored(kLockFileName), "LIVE-PC");
      live.reset();
    }
    const bool let_go_before_the_take = let_go;
    holder.join();
    if (c.holder == Holder::kFrees || c.holder == Holder::kEnds) {
      EXPECT_TRUE(let_go_before_the_take) << "the lock was taken before its holder let go";
    }
    EXPECT_EQ(pauses, c.pauses);
    EXPECT_EQ(notices, c.notices);
    EXPECT_EQ(Stored(kLockFileName), "");
  }
}

// In real time: this process waits for a lock that a worker holds, on the worker's sign of life,
// and takes it once the worker frees it, without a pause. The worker holds the lock until told
// to free it, which a thread of this process does after 300 ms, so the wait is certain to begin
// with the lock taken.
TEST_F(StoreReliabilityTest, LockFreedByAnotherProcessIsTakenAtTheNextTake) {
  const std::string release = dir_.File("release");
  ChildProcess holder = StartHolder("PC-7", release);

  store::DirectoryStore mine(folder_);
  int pauses = 0;
  os::ScopedPauseReplacement counted([&](std::chrono::milliseconds) { ++pauses; });
  std::atomic<bool> released = false;
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    released = true;
    os::AppendToFile(release, "");
  });
  const logging::LogLevel previous_level = logging::minimum_log_level;
  logging::minimum_log_level = logging::LogLevel::kDebug;
  std::filesystem::remove(logging::LogFilePath());
  rules::SharedDocumentLock lock(mine, testkit::DefaultLock());
  logging::minimum_log_level = previous_level;
  const bool released_before_the_take = released;
  releaser.join();

  EXPECT_TRUE(released_before_the_take) << "the lock was taken before the worker freed it";
  EXPECT_EQ(pauses, 0);
  EXPECT_EQ(Stored(kLockFileName), machine::LockHolderName());
  ChildProcess::Status status = holder.Wait();
  EXPECT_TRUE(status.exited && status.code == 0) << Describe(status);
  std::string log = os::ReadFile(logging::LogFilePath());
  EXPECT_NE(log.find(",Debug,Lock file content \"PC-7\"\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(",Debug,reportEvents.lck locked by PC-7\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Deleting lock file"), std::string::npos) << log;
  lock.Release();
  EXPECT_EQ(Stored(kLockFileName), "");
}

}  // namespace
