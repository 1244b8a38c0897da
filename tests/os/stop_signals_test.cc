#include "os/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "base/exceptions.h"
#include "base/stop_flag.h"
#include "os/child_process.h"
#include "os/local_file_system.h"
#include "os/pause.h"
#include "test_child.h"
#include "testkit/temp_dir.h"

namespace {

using namespace std::chrono_literals;

#ifndef _WIN32
// POSIX systems: each stop signal requests the stop instead of ending the process; once the
// object goes, the handler before it is back. (On Windows the console's events reach a child
// that catches them: ChildProcess.SignalAsksTheChildToStop.)
TEST(StopSignals, EachRequestsTheStopWhileTheyAreCaught) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(sigaction(signal, &ignore, &before), 0);
    base::StopFlag stop;
    {
      const os::StopSignals signals(stop);
      EXPECT_FALSE(stop.Requested());
      raise(signal);
      EXPECT_TRUE(stop.Requested());
    }
    struct sigaction after {};
    ASSERT_EQ(sigaction(signal, &before, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
  }
}
#endif  // !_WIN32

// Once the object has gone, a stop signal ends a process as it did before: the system's own
// handling is back (on Windows, that of the console's events, whose status Wait reports as
// SIGINT).
TEST(StopSignals, AfterTheObjectHasGoneASignalEndsTheProcess) {
  testkit::TempDir dir;
  const std::string out = dir.File("out");
  os::ChildProcess child = os_tests::StartInRole("no-longer-caught", {}, {.stdout_file = out});
  ASSERT_EQ(os_tests::WaitForText(out, "ready\n"), "ready\n");
  child.Signal(SIGTERM);
  const os::ChildProcess::Status status = child.Wait();
  EXPECT_FALSE(status.exited);
#ifdef _WIN32
  EXPECT_EQ(status.signal, SIGINT);
#else
  EXPECT_EQ(status.signal, SIGTERM);
#endif
}

// One at a time, and another once the first has gone.
TEST(StopSignals, OneLivesAtATime) {
  base::StopFlag stop;
  {
    const os::StopSignals signals(stop);
    EXPECT_THROW(os::StopSignals{stop}, base::EAssertionFailed);
  }
  const os::StopSignals again(stop);
  EXPECT_FALSE(stop.Requested());
}

// A pause ends soon after a stop; without one it lasts its whole length.
TEST(StopSignals, PauseWakesOnAStop) {
  base::StopFlag stop;
  auto began = std::chrono::steady_clock::now();
  os::Pause(300ms, &stop);
  EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms);
  stop.Request();
  began = std::chrono::steady_clock::now();
  os::Pause(10s, &stop);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
}

// A scratch folder is on this computer's disk or memory; a path that is not there counts as not
// local.
TEST(LocalFileSystem, ScratchFolderIsLocalAndAMissingPathIsNot) {
  testkit::TempDir dir;
  EXPECT_TRUE(os::IsOnLocalFileSystem(dir.path().string()));
#ifndef _WIN32
  EXPECT_TRUE(os::IsOnLocalFileSystem("/proc"));
#endif
  EXPECT_FALSE(os::IsOnLocalFileSystem(dir.File("missing/folder")));
}

}  // namespace
