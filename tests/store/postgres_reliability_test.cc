// The shared document in the PostgreSQL store under real contention and failure: installers are
// store_worker processes that reach the test server through their client INI's [SharedFiles]
// Connection. That string holds the password, so the tests also look for it where it must never
// show: the workers' log file and their standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "os/child_process.h"
#include "os/file_system.h"
#include "postgres_environment.h"
#include "rules/shared_document.h"
#include "store/postgres_store.h"
#include "store_workers.h"

namespace {

using os::ChildProcess;

constexpr int kSeeded = 2000;

class PostgresReliabilityTest : public StoreWorkersTest {
 protected:
  PostgresReliabilityTest() : StoreWorkersTest(POSTGRES_STORE_WORKER_PATH) {
    TestServer().Query("DROP TABLE IF EXISTS shared_files", kDatabase);
    UseConnection(InstallerConnection());
  }

  // The workers' INI names a folder too: the connection wins over it.
  void UseConnection(const std::string& connection) {
    UseStore("Directory=" + dir_.File("unused") + "\r\nConnection=" + connection + "\r\n",
             std::make_unique<store::PostgresStore>(InstallerConnection(), kConnectionName));
  }

  // Runs a worker to its end with its stderr in a file; returns that file's text, its lines
  // ended by "\n".
  std::string RunFailingWorker(const Strings& args) {
    const std::string errors = dir_.File("worker.stderr");
    ChildProcess::Status status = StartWorker(args, {}, {"", errors}).Wait();
    EXPECT_TRUE(status.exited && status.code == 1) << Describe(status);
    return WorkerSaid(errors);
  }

  std::string WorkerLog() const {
    return os::FileExists(WorkerLogPath()) ? os::ReadFile(WorkerLogPath()) : "";
  }

  // The reason of a failure for want of a connection, up to libpq's own text.
  std::string ConnectFailure() const {
    return "cannot connect: connection to server at \"127.0.0.1\", port " +
           std::to_string(TestServer().port()) + " failed: ";
  }

  // Whether `error`, a worker's standard error, names one of an installer's operations on the
  // shared document and then `reason`.
  static bool NamesAnOperationAndThen(const std::string& error, const std::string& reason) {
    for (const char* operation :
         {"Cannot read \"reportEvents.xml\" from", "Cannot write \"reportEvents.xml\" to",
          "Cannot take the lock \"reportEvents.lck\" in",
          "Cannot free the lock \"reportEvents.lck\" in"}) {
      if (error.starts_with("store_worker: " + std::string(operation) +
                            " the shared files database: " + reason)) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(PostgresReliabilityTest, InstallersAddingAtTheSameTimeLoseNoRule) {
  // The table is not there yet: the six workers' first operations all make it at once.
  ExpectConcurrentAddsLoseNoRule(6, 40);
}

#ifndef _WIN32
// Linux only: the server is stopped.
TEST_F(PostgresReliabilityTest, ServerStoppedMidRunFailsClearlyAndLeavesAWholeDocument) {
  RunWorker({"seed", std::to_string(kSeeded)});
  const std::string errors = dir_.File("churn.stderr");
  ChildProcess churn =
      StartWorker({"--debug-log", "churn", std::to_string(kSeeded)}, {}, {"", errors});
  // Stopped once the worker is rewriting the document, whatever it is doing at that moment.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (TestServer().Query("SELECT position('round ' IN content) > 0 FROM shared_files "
                            "WHERE name = 'reportEvents.xml'",
                            kDatabase) != "t") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the worker never replaced a rule";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  TestServer().Stop();
  ChildProcess::Status status = churn.Wait();
  TestServer().Start();

  EXPECT_TRUE(status.exited && status.code == 1) << Describe(status);
  std::string error = os::ReadFile(errors);
  // Whatever the worker was doing when the server went, the message says it.
  EXPECT_TRUE(NamesAnOperationAndThen(error, ConnectFailure())) << error;
  EXPECT_EQ(StoredRules().size(), size_t{kSeeded});
  EXPECT_EQ(error.find(kInstallerPassword), std::string::npos) << error;
  EXPECT_EQ(WorkerLog().find(kInstallerPassword), std::string::npos) << WorkerLog();
}
#endif

TEST_F(PostgresReliabilityTest, RefusedLoginFailsTheOperationAndLockLogsItWithoutThePassword) {
  const std::string guess = "Wr0ng-guess-5Tq";
  UseConnection(TestServer().ConnectionString("installer", guess, kDatabase));
  const std::string refusal =
      "Cannot take the lock \"reportEvents.lck\" in the shared files database: " +
      ConnectFailure() + "FATAL: password authentication failed for user \"installer\"";

  // The lock cannot be taken: the operation fails there, before anything is read or written.
  EXPECT_EQ(RunFailingWorker({"--debug-log", "lock"}), "store_worker: " + refusal + "\n");
  EXPECT_EQ(RunFailingWorker({"--debug-log", "add", "W", "1"}), "store_worker: " + refusal + "\n");
  EXPECT_EQ(WorkerLog().find(guess), std::string::npos) << WorkerLog();
}

TEST_F(PostgresReliabilityTest, AWaiterWakesWhenTheHolderLetsGoAndNotBefore) {
  ExpectWaiterWakesWhenTheHolderLetsGo();
}

// The waiter wakes when the server drops the killed holder's session, and breaks the lock that
// it left behind at once.
TEST_F(PostgresReliabilityTest, AHolderKilledWhileWaitedForLeavesALockBrokenAtOnce) {
  ExpectHolderKilledWhileWaitedForLeavesItsLockToBeBroken(0);
}

#ifndef _WIN32
// POSIX only: the holder is stopped by a signal.
TEST_F(PostgresReliabilityTest, AStoppedHolderIsWaitedForAndNeverBroken) {
  ExpectStoppedHolderIsWaitedFor();
}
#endif

TEST_F(PostgresReliabilityTest, AHolderAtWorkPastTheTimeoutMakesTheWaiterGiveUp) {
  ExpectHolderAtWorkOutlastsTheTimeout("Connection=" + InstallerConnection() + "\r\n");
}

// A holder whose connection is cut while it holds the lock (here its backend is ended, as a
// restarted server would end it) still ends normally: its release finds the row under its name
// with no live sign of life on it and frees it, so the next installer breaks nothing.
TEST_F(PostgresReliabilityTest, AHolderWhoseConnectionWasCutFreesItsLockAtTheEnd) {
  RunWorker({"add", "before", "1"});
  const std::string release = dir_.File("release");
  ChildProcess holder = StartHolder("HOLDER-PC", release);
  ASSERT_EQ(TestServer().Query("SELECT bool_and(pg_terminate_backend(pid, 10000)) FROM pg_locks "
                               "WHERE locktype = 'advisory'"),
            "t");
  ASSERT_EQ(Stored(rules::kLockFileName), "HOLDER-PC");
  os::AppendToFile(release, "");
  ChildProcess::Status status = holder.Wait();
  EXPECT_TRUE(status.exited && status.code == 0) << Describe(status);
  EXPECT_EQ(Stored(rules::kLockFileName), "");

  RunWorker({"--debug-log", "add", "W", "1"});
  EXPECT_EQ(BrokenLocks(), 0);
  EXPECT_EQ(StoredRules(), (RuleCounts{{"before-0", 1}, {"W-0", 1}}));
  EXPECT_EQ(Stored(rules::kLockFileName), "");
}

// Only installers use the table, and each keeps its sign of life while it holds the lock: one
// that was killed left its lock behind, and the next installer breaks it at once.
TEST_F(PostgresReliabilityTest, AKilledHoldersLockIsBrokenAtOnce) {
  RunWorker({"add", "before", "1"});
  ChildProcess holder = StartHolder("HOLDER-PC", dir_.File("never"));
  holder.Kill();
  EXPECT_EQ(holder.Wait().signal, kKilled);
  // The server drops the session, and its advisory lock, once it sees the connection closed.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (TestServer().Query("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'") != "0") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the killed holder's session stayed";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(Stored(rules::kLockFileName), "HOLDER-PC");

  RunWorker({"--debug-log", "add", "W", "1"});
  EXPECT_EQ(WorkerLog().find("locked by"), std::string::npos) << WorkerLog();
  EXPECT_EQ(BrokenLocks(), 1);
  EXPECT_EQ(StoredRules(), (RuleCounts{{"before-0", 1}, {"W-0", 1}}));
  EXPECT_EQ(Stored(rules::kLockFileName), "");
}

}  // namespace
