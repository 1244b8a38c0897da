// The built program meets a lock whose holder is alive (this test process, which keeps its sign
// of life): it waits on the holder, never breaks the lock, takes it the moment the holder lets
// go, and gives up after [SharedFiles] LockTimeout seconds, having changed nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "program_machine.h"
#include "rules/shared_document.h"
#include "store/directory_store.h"

namespace {

using namespace std::chrono_literals;

constexpr char kWaiting[] =
    "report-rule-installer: Waiting for the lock on the shared rule document, held by OTHER-PC\n";

TEST(LiveHolder, IsWaitedForUntilItLetsGo) {
  Machine machine;
  machine.WriteClientIni("[Practice1]\nPractice_Code=A\n");
  store::DirectoryStore other(machine.Expand("$DIR/shared"));
  store::Store::Take held = other.TakeLock(rules::kLockFileName, "OTHER-PC", false, nullptr);
  ASSERT_TRUE(held.hold);

  os::ChildProcess run = machine.Start({"$UPDATE"});
  // Long enough for a waiter that failed to see the sign of life to break the lock (at once,
  // since no lock of this computer's is older than its installer).
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(other.ReadSharedFile(rules::kLockFileName), "OTHER-PC");
  EXPECT_EQ(machine.StoredCodes(), Strings{});
  const auto released = std::chrono::steady_clock::now();
  held.hold->Release();
  const Machine::Result result = machine.Finish(std::move(run));

  EXPECT_LT(std::chrono::steady_clock::now() - released, 5s);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.stderr_text, kWaiting);
  EXPECT_EQ(machine.StoredCodes(), Strings{"A"});
  EXPECT_EQ(machine.Notified(), Strings{"A"});
  EXPECT_EQ(other.ReadSharedFile(rules::kLockFileName), "");
}

TEST(LiveHolder, IsNeverBrokenAndTheWaitEndsAtTheLockTimeout) {
  Machine machine;
  machine.WriteClientIni("[Practice1]\nPractice_Code=A\n", "LockTimeout=2\n");
  store::DirectoryStore other(machine.Expand("$DIR/shared"));
  store::Store::Take held = other.TakeLock(rules::kLockFileName, "OTHER-PC", false, nullptr);
  ASSERT_TRUE(held.hold);

  const auto began = std::chrono::steady_clock::now();
  const Machine::Result result = machine.Run({"$UPDATE"});
  const auto took = std::chrono::steady_clock::now() - began;

  const std::string error =
      "Installing practice A failed: ESharedLockError (The shared rule document is locked by "
      "OTHER-PC, whose installer is still at work; gave up waiting after 2 s)";
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 20s);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.stderr_text,
            std::string(kWaiting) + "report-rule-installer: " + error + "\n" +
                machine.Expand("report-rule-installer: Another installer is still at work on the "
                               "shared rule document: run again once it has finished, or give it "
                               "longer with [SharedFiles] LockTimeout in $INI\n"));
  EXPECT_EQ(machine.LoggedMessages(), Strings{error});
  EXPECT_EQ(machine.StoredCodes(), Strings{});
  EXPECT_EQ(machine.Notified(), Strings{});
  EXPECT_EQ(other.ReadSharedFile(rules::kLockFileName), "OTHER-PC");
}

}  // namespace
