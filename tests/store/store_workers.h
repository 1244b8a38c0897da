// Installers as real processes, for the shared store's reliability tests: store_worker processes
// (tests/store/store_worker.cc) that reach the built-in store through a client INI of their own
// ($windir/ORVClient.INI in a temp folder), while the test looks into the same store directly.
// A test file derives its fixture from StoreWorkersTest and names the store with UseStore.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "logging/logging.h"
#include "os/child_process.h"
#include "os/file_system.h"
#include "os/path.h"
#include "rules/shared_document.h"
#include "store/store.h"
#include "testkit/stored_document.h"
#include "testkit/temp_dir.h"

using Strings = std::vector<std::string>;
using RuleCounts = std::map<std::string, int>;  // ruleId -> elements that carry it

// How Wait tells of a child that Kill ended, on every platform: SIGKILL, whose number Windows's
// headers do not name.
inline constexpr int kKilled = 9;

// What a worker wrote on stderr into the file at `path`, each line ended by "\n" whichever end
// the platform's C library writes for it ("\r\n" on Windows).
inline std::string WorkerSaid(const std::string& path) {
  std::string text = os::ReadFile(path);
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
  return text;
}

inline std::string Describe(const os::ChildProcess::Status& status) {
  return status.exited ? "exit code " + std::to_string(status.code)
                       : "signal " + std::to_string(status.signal);
}

class StoreWorkersTest : public ::testing::Test {
 protected:
  // `worker`: the store_worker executable; its log file is the workers' common log.
  explicit StoreWorkersTest(std::string worker) : worker_(std::move(worker)) {
    std::filesystem::create_directory(windir_);
    std::filesystem::remove(WorkerLogPath());
  }

  // Writes the workers' client INI with `shared_files`, the lines of its [SharedFiles] section
  // (CR LF each), and keeps `store`, the same store, for the test to look into.
  void UseStore(const std::string& shared_files, std::unique_ptr<store::Store> store) {
    os::WriteFile(client_ini_, "[SharedFiles]\r\n" + shared_files);
    store_ = std::move(store);
  }

  os::ChildProcess StartWorker(Strings args, std::map<std::string, std::string> environment = {},
                               const os::ChildOutput& output = {}) {
    args.insert(args.begin(), worker_);
    environment["windir"] = windir_;
    return os::ChildProcess::Start(args, environment, output);
  }

  // Runs a worker to its end; it must succeed.
  void RunWorker(const Strings& args, const std::map<std::string, std::string>& environment = {}) {
    os::ChildProcess::Status status = StartWorker(args, environment).Wait();
    EXPECT_TRUE(status.exited && status.code == 0)
        << ::testing::PrintToString(args) << " ended with " << Describe(status);
  }

  std::string Stored(const std::string& name) { return store_->ReadSharedFile(name); }

  // The rules of the stored document; a document that does not parse fails the test.
  RuleCounts StoredRules() {
    RuleCounts rules;
    testkit::ForEachStoredChild(Stored(rules::kSharedDocumentFileName), [&](pugi::xml_node rule) {
      if (std::string_view(rule.name()) == "rule") ++rules[rule.attribute("ruleId").value()];
    });
    return rules;
  }

  std::string WorkerLogPath() const { return logging::LogFilePath(worker_); }

  // How often `line` (a message at its level: "Warning,Deleting lock file") is in the workers'
  // common log.
  int LoggedLines(const std::string& line) const {
    if (!os::FileExists(WorkerLogPath())) return 0;
    std::string log = os::ReadFile(WorkerLogPath());
    int count = 0;
    for (size_t at = 0; (at = log.find("," + line + "\r\n", at)) != std::string::npos; ++at) {
      ++count;
    }
    return count;
  }

  // How often a worker broke a lock.
  int BrokenLocks() const { return LoggedLines("Warning,Deleting lock file"); }

  // Waits until a worker has found the lock held by `holder` ("locked by" in the common log,
  // which the worker writes with --debug-log).
  void AwaitWaiter(const std::string& holder) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (LoggedLines("Debug,reportEvents.lck locked by " + holder) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the waiter never found the lock held";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // `workers` installers add `rules_each` rules each, all at the same time, with the real
  // 500 ms pause: a shortened one would make waiting workers count through their 61 pauses
  // while others legitimately hold the lock, and break it. Every rule must be stored once, the
  // lock be free at the end and no lock broken.
  void ExpectConcurrentAddsLoseNoRule(int workers, int rules_each) {
    std::vector<os::ChildProcess> running;
    running.reserve(workers);
    for (int w = 0; w < workers; ++w) {
      running.push_back(StartWorker({"add", "W" + std::to_string(w), std::to_string(rules_each)}));
    }
    for (os::ChildProcess& worker : running) {
      os::ChildProcess::Status status = worker.Wait();
      EXPECT_TRUE(status.exited && status.code == 0) << Describe(status);
    }

    RuleCounts rules = StoredRules();
    EXPECT_EQ(rules.size(), size_t(workers * rules_each));
    for (int w = 0; w < workers; ++w) {
      for (int i = 0; i < rules_each; ++i) {
        std::string id = "W" + std::to_string(w) + "-" + std::to_string(i);
        EXPECT_EQ(rules[id], 1) << id;
      }
    }
    EXPECT_EQ(Stored(rules::kLockFileName), "");
    EXPECT_EQ(BrokenLocks(), 0);
  }

  // Starts a worker that takes the lock as `holder` and holds it until `release` exists, and
  // waits until it holds it.
  os::ChildProcess StartHolder(const std::string& holder, const std::string& release) {
    os::ChildProcess worker = StartWorker({"hold", release}, {{"ComputerName", holder}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Stored(rules::kLockFileName) != holder) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the holder never took the lock";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return worker;
  }

  // A waiter waits on the sign of life of a holder at work: it is still waiting while the holder
  // holds the lock, and takes it as soon as the holder lets go, in the take that follows, not
  // after a pause (stretched to a minute here, so that a waiter that read the lock again after
  // each would show). A wait of the holder is told once; nothing is broken.
  void ExpectWaiterWakesWhenTheHolderLetsGo() {
    using Clock = std::chrono::steady_clock;
    RunWorker({"add", "before", "1"});
    const std::string document = Stored(rules::kSharedDocumentFileName);
    const std::string release = dir_.File("release");
    os::ChildProcess holder = StartHolder("HOLDER-PC", release);
    const std::string waiter_errors = dir_.File("waiter.stderr");
    os::ChildProcess waiter = StartWorker({"--debug-log", "--pause-ms", "60000", "add", "W", "1"},
                                          {{"ComputerName", "WAITER-PC"}}, {"", waiter_errors});
    AwaitWaiter("HOLDER-PC");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // A waiter that did not wait either stored its rule or failed, saying why on stderr.
    EXPECT_EQ(WorkerSaid(waiter_errors), "") << "the waiter did not wait for the holder";
    EXPECT_EQ(Stored(rules::kSharedDocumentFileName), document);
    EXPECT_EQ(Stored(rules::kLockFileName), "HOLDER-PC");

    const Clock::time_point released = Clock::now();
    os::AppendToFile(release, "");
    os::ChildProcess::Status status = waiter.Wait();
    EXPECT_LT(Clock::now() - released, std::chrono::seconds(2))
        << "the waiter went on waiting after the holder let go";
    EXPECT_TRUE(status.exited && status.code == 0) << Describe(status);
    status = holder.Wait();
    EXPECT_TRUE(status.exited && status.code == 0) << Describe(status);
    EXPECT_EQ(StoredRules(), (RuleCounts{{"before-0", 1}, {"W-0", 1}}));
    EXPECT_EQ(Stored(rules::kLockFileName), "");
    EXPECT_EQ(LoggedLines("Debug,reportEvents.lck locked by HOLDER-PC"), 1);
    EXPECT_EQ(BrokenLocks(), 0);
  }

  // A holder killed while an installer waits for it wakes the waiter, which finds the lock left
  // behind and breaks it as such a lock is broken: after `pauses` pauses (shortened here) of
  // reading it again.
  void ExpectHolderKilledWhileWaitedForLeavesItsLockToBeBroken(int pauses) {
    RunWorker({"add", "before", "1"});
    os::ChildProcess holder = StartHolder("HOLDER-PC", dir_.File("never"));
    os::ChildProcess waiter = StartWorker({"--debug-log", "--pause-ms", "1", "add", "W", "1"},
                                          {{"ComputerName", "WAITER-PC"}});
    AwaitWaiter("HOLDER-PC");
    holder.Kill();
    EXPECT_EQ(holder.Wait().signal, kKilled);
    os::ChildProcess::Status status = waiter.Wait();
    EXPECT_TRUE(status.exited && status.code == 0) << Describe(status);
    EXPECT_EQ(StoredRules(), (RuleCounts{{"before-0", 1}, {"W-0", 1}}));
    EXPECT_EQ(Stored(rules::kLockFileName), "");
    // One line for the take that met the holder at work, one for each pause.
    EXPECT_EQ(LoggedLines("Debug,reportEvents.lck locked by HOLDER-PC"), 1 + pauses);
    EXPECT_EQ(BrokenLocks(), 1);
  }

  // A holder alive while it holds the lock, doing nothing: an installer that waits for it far
  // past the 61 pauses that a lock left behind is given (shortened here) neither breaks the lock
  // nor changes the document; once the holder frees the lock, the waiter stores its rules.
  // `pause` and `resume`, when set, run on the holder once it holds the lock and before it is
  // told to free it.
  void ExpectHolderAliveIsWaitedFor(const std::function<void(os::ChildProcess&)>& pause = {},
                                    const std::function<void(os::ChildProcess&)>& resume = {}) {
    RunWorker({"add", "before", "2"});
    const std::string document = Stored(rules::kSharedDocumentFileName);
    const std::string release = dir_.File("release");
    os::ChildProcess holder = StartHolder("HOLDER-PC", release);
    if (pause) pause(holder);
    os::ChildProcess waiter =
        StartWorker({"--pause-ms", "2", "add", "W", "3"}, {{"ComputerName", "WAITER-PC"}});
    // 61 pauses of 2 ms take an eighth of a second.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(Stored(rules::kSharedDocumentFileName), document);
    EXPECT_EQ(Stored(rules::kLockFileName), "HOLDER-PC");

    if (resume) resume(holder);
    os::AppendToFile(release, "");
    for (os::ChildProcess* worker : {&holder, &waiter}) {
      os::ChildProcess::Status status = worker->Wait();
      EXPECT_TRUE(status.exited && status.code == 0) << Describe(status);
    }
    EXPECT_EQ(StoredRules(),
              (RuleCounts{{"before-0", 1}, {"before-1", 1}, {"W-0", 1}, {"W-1", 1}, {"W-2", 1}}));
    EXPECT_EQ(Stored(rules::kLockFileName), "");
    EXPECT_EQ(BrokenLocks(), 0);
  }

#ifndef _WIN32
  // The same with a holder stopped (SIGSTOP) once it holds the lock, which is alive all the same,
  // and let go on (SIGCONT) before it frees it. POSIX only: Windows has no signal that stops a
  // process.
  void ExpectStoppedHolderIsWaitedFor() {
    ExpectHolderAliveIsWaitedFor([](os::ChildProcess& holder) { holder.Signal(SIGSTOP); },
                                 [](os::ChildProcess& holder) { holder.Signal(SIGCONT); });
  }
#endif

  // A holder at work for longer than [SharedFiles] LockTimeout, which the waiter's client INI
  // sets to 1 s after `shared_files` (the store's lines of the section): the waiter gives up with
  // a message that names the holder, and changes nothing.
  void ExpectHolderAtWorkOutlastsTheTimeout(const std::string& shared_files) {
    RunWorker({"add", "before", "1"});
    const std::string document = Stored(rules::kSharedDocumentFileName);
    const std::string release = dir_.File("release");
    os::ChildProcess holder = StartHolder("HOLDER-PC", release);
    os::WriteFile(client_ini_, "[SharedFiles]\r\n" + shared_files + "LockTimeout=1\r\n");
    const std::string errors = dir_.File("waiter.stderr");
    os::ChildProcess::Status status =
        StartWorker({"--pause-ms", "2", "add", "W", "1"}, {}, {"", errors}).Wait();
    EXPECT_TRUE(status.exited && status.code == 1) << Describe(status);
    EXPECT_EQ(WorkerSaid(errors),
              "store_worker: The shared rule document is locked by HOLDER-PC, whose installer is "
              "still at work; gave up waiting after 1 s\n");
    EXPECT_EQ(Stored(rules::kSharedDocumentFileName), document);
    EXPECT_EQ(Stored(rules::kLockFileName), "HOLDER-PC");
    os::AppendToFile(release, "");
    status = holder.Wait();
    EXPECT_TRUE(status.exited && status.code == 0) << Describe(status);
    EXPECT_EQ(Stored(rules::kLockFileName), "");
  }

  testkit::TempDir dir_;
  const std::string windir_ = dir_.File("windows");
  const std::string client_ini_ = os::JoinPath(windir_, "ORVClient.INI");

 private:
  const std::string worker_;
  std::unique_ptr<store::Store> store_;
};
