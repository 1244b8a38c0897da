// The built program stopped by a signal part way: during a wait for the lock, nothing of the
// practice at work is written; during a practice's notification, its write has completed. In
// both the lock is free (or still its other holder's), no later practice starts, and one line
// says what was and was not installed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "program_machine.h"
#include "rules/shared_document.h"
#include "store/directory_store.h"
#include "testkit/scoped_environment.h"

namespace {

using namespace std::chrono_literals;

constexpr char kThreePractices[] =
    "[Practice1]\nPractice_Code=A\n[Practice2]\nPractice_Code=B\n[Practice3]\nPractice_Code=C\n";

// Waits until `condition` holds, for at most 20 s; says whether it did.
bool Eventually(const std::function<bool()>& condition) {
  for (auto until = std::chrono::steady_clock::now() + 20s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
    if (condition()) return true;
  }
  return condition();
}

struct StopSignal {
  const char* name;
  int signal;
};
// On Windows a console's Ctrl-C and Ctrl-Break events, which ChildProcess::Signal sends for them.
#ifdef _WIN32
constexpr StopSignal kStopSignals[] = {{"Ctrl-C", SIGINT}, {"Ctrl-Break", SIGBREAK}};
#else
constexpr StopSignal kStopSignals[] = {
    {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
#endif

TEST(Stop, DuringALockWaitWritesNothingAndLeavesTheLockItsHolders) {
  for (const StopSignal& stop : kStopSignals) {
    SCOPED_TRACE(stop.name);
    Machine machine;
    machine.WriteClientIni(kThreePractices);
    store::DirectoryStore other(machine.Expand("$DIR/shared"));
    store::Store::Take held = other.TakeLock(rules::kLockFileName, "OTHER-PC", false, nullptr);
    ASSERT_TRUE(held.hold);

    os::ChildProcess run = machine.Start({"$UPDATE", "/A"});
    ASSERT_TRUE(Eventually(
        [&] { return machine.StderrSoFar().find("Waiting for the lock") != std::string::npos; }));
    const auto signalled = std::chrono::steady_clock::now();
    run.Signal(stop.signal);
    const Machine::Result result = machine.Finish(std::move(run));

    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 2s);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.stderr_text,
              "report-rule-installer: Waiting for the lock on the shared rule document, held by "
              "OTHER-PC\n"
              "report-rule-installer: Stopped: A, B and C were not installed\n");
    EXPECT_EQ(machine.LoggedMessages(), Strings{"Stopped: A, B and C were not installed"});
    EXPECT_EQ(machine.StoredCodes(), Strings{});
    EXPECT_EQ(machine.Notified(), Strings{});
    EXPECT_EQ(other.ReadSharedFile(rules::kLockFileName), "OTHER-PC");
  }
}

TEST(Stop, DuringANotificationEndsTheRunAfterThatPractice) {
  const testkit::ScopedEnvironment slow("NOTIFICATION_SLEEP", "1");
  for (const StopSignal& stop : kStopSignals) {
    SCOPED_TRACE(stop.name);
    Machine machine;
    machine.WriteClientIni(kThreePractices);

    os::ChildProcess run = machine.Start({"$UPDATE", "/A"});
    ASSERT_TRUE(Eventually([&] { return machine.Notified() == Strings{"A"}; }));
    run.Signal(stop.signal);
    const Machine::Result result = machine.Finish(std::move(run));

    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.stderr_text,
              "report-rule-installer: Stopped: A was installed; B and C were not\n");
    EXPECT_EQ(machine.StoredCodes(), Strings{"A"});
    EXPECT_EQ(machine.Notified(), Strings{"A"});
    EXPECT_EQ(os::ReadFile(machine.Expand("$DIR/shared/reportEvents.lck")), "");
  }
}

}  // namespace
