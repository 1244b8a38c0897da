// The exclusive lock of a file (os::FileLock) between real holders: other locks of this process
// (flock is held by an open file, so two opens contend as two processes do) and a child process
// that takes the lock with flock(1) and is killed holding it.
#include "os/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/exceptions.h"
#include "os/child_process.h"
#include "os/file_system.h"
#include "testkit/message_of.h"
#include "testkit/socket_file.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using os::FileLock;
using testkit::MessageOf;
using testkit::TempDir;
using Clock = std::chrono::steady_clock;

// Far longer than any wait that should end, so that a wait that ends early is told from one
// that runs out.
constexpr std::chrono::milliseconds kLong = 20s;

class FileLockTest : public ::testing::Test {
 protected:
  TempDir dir_;
  const std::string path_ = dir_.File("guarded.lck");
};

TEST_F(FileLockTest, IsTakenByOneHolderAtATime) {
  std::optional<FileLock> first = FileLock::TryTake(path_);
  ASSERT_TRUE(first);
  EXPECT_TRUE(fs::is_regular_file(path_));
  EXPECT_FALSE(FileLock::TryTake(path_));
  EXPECT_FALSE(FileLock::WaitAtMost(path_, 0ms));
  // A lock that moves goes on holding the file.
  FileLock moved = std::move(*first);
  first.reset();
  EXPECT_FALSE(FileLock::TryTake(path_));
  { const FileLock gone = std::move(moved); }
  EXPECT_TRUE(FileLock::TryTake(path_));
}

// The file is only opened: what it holds stays, and it is never replaced.
TEST_F(FileLockTest, LeavesTheFileAsItIs) {
  os::WriteFile(path_, "text");
  struct stat before;
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);
  {
    const FileLock lock = FileLock::Wait(path_);
    EXPECT_TRUE(lock.IsStillAt(path_));
  }
  struct stat after;
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(os::ReadFile(path_), "text");
}

TEST_F(FileLockTest, AWaitWithALimitGivesUpWhenItHasPassed) {
  const FileLock holder = FileLock::Wait(path_);
  const struct {
    const char* name;
    std::chrono::milliseconds limit;
  } cases[] = {{"a quarter second", 250ms}, {"no time", 0ms}, {"less than none", -5ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Clock::time_point began = Clock::now();
    EXPECT_FALSE(FileLock::WaitAtMost(path_, c.limit));
    const Clock::duration waited = Clock::now() - began;
    EXPECT_GE(waited, std::max(c.limit, 0ms));
    EXPECT_LT(waited, std::max(c.limit, 0ms) + 2s);
  }
  // The handler that ended the wait is gone again: SIGALRM does what it did before.
  struct sigaction action;
  ASSERT_EQ(::sigaction(SIGALRM, nullptr, &action), 0);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
}

// A waiter gets the lock when its holder lets go, not when its limit has passed.
TEST_F(FileLockTest, AWaiterIsWokenByTheRelease) {
  const struct {
    const char* name;
    std::function<std::optional<FileLock>()> wait;
  } cases[] = {
      {"a wait with a limit", [&] { return FileLock::WaitAtMost(path_, kLong); }},
      {"a wait without one", [&] { return std::optional<FileLock>(FileLock::Wait(path_)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<FileLock> holder = FileLock::TryTake(path_);
    ASSERT_TRUE(holder);
    std::thread release([&] {
      std::this_thread::sleep_for(300ms);
      holder.reset();
    });
    const Clock::time_point began = Clock::now();
    const std::optional<FileLock> taken = c.wait();
    const Clock::duration waited = Clock::now() - began;
    release.join();
    EXPECT_TRUE(taken);
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, kLong / 2);
  }
}

// The lock goes with its process: a holder that is killed frees it for a waiter at once.
TEST_F(FileLockTest, AHolderThatDiesFreesTheLock) {
  const std::string ready = dir_.File("ready");
  // The shell opens the file, flock(1) locks that open file and ends, and sleep, which the shell
  // becomes, holds it until it is killed.
  os::ChildProcess holder = os::ChildProcess::Start(
      {"sh", "-c", "exec 9>>\"$0\" && flock 9 && : >\"$1\" && exec sleep 60", path_, ready});
  const Clock::time_point deadline = Clock::now() + kLong;
  while (!fs::exists(ready) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(ready)) << "the child never took the lock";
  EXPECT_FALSE(FileLock::TryTake(path_));
  EXPECT_FALSE(FileLock::WaitAtMost(path_, 100ms));

  std::thread kill([&] {
    std::this_thread::sleep_for(300ms);
    holder.Kill();
  });
  const Clock::time_point began = Clock::now();
  const std::optional<FileLock> taken = FileLock::WaitAtMost(path_, kLong);
  const Clock::duration waited = Clock::now() - began;
  kill.join();
  const os::ChildProcess::Status status = holder.Wait();
  EXPECT_TRUE(taken);
  EXPECT_LT(waited, kLong / 2);
  EXPECT_EQ(status.signal, SIGKILL);
}

TEST_F(FileLockTest, KnowsWhenItsFileIsNoLongerThere) {
  const struct {
    const char* name;
    std::function<void()> change;
    bool still_at;
  } cases[] = {
      {"left alone", [] {}, true},
      {"removed", [&] { fs::remove(path_); }, false},
      {"replaced",
       [&] {
         os::WriteFile(dir_.File("other"), "");
         fs::rename(dir_.File("other"), path_);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileLock lock = FileLock::Wait(path_);
    c.change();
    EXPECT_EQ(lock.IsStillAt(path_), c.still_at);
  }
}

TEST_F(FileLockTest, WhatIsNoRegularFileIsRefusedAndNamed) {
  const std::string folder = dir_.File("folder");
  const std::string fifo = dir_.File("fifo");
  const std::string socket = dir_.File("socket");
  const std::string link = dir_.File("link");
  const std::string file_link = dir_.File("file-link");
  fs::create_directory(folder);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  testkit::MakeSocketFile(socket);
  fs::create_symlink(folder, link);
  os::WriteFile(path_, "");
  fs::create_symlink(path_, file_link);
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {folder, "a folder, not a regular file"},
      {fifo, "a FIFO, not a regular file"},
      {socket, "a socket, not a regular file"},
      // A link is not followed: the reason names what it leads to, and a link to a regular file
      // has the system's reason.
      {link, "a folder, not a regular file"},
      {file_link, "Too many levels of symbolic links"},
      {dir_.File("missing/guarded.lck"), "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string error = "Cannot open the lock file \"" + c.path + "\": " + c.reason;
    EXPECT_EQ(MessageOf<base::EInOutError>([&] { FileLock::TryTake(c.path); }), error);
    EXPECT_EQ(MessageOf<base::EInOutError>([&] { FileLock::WaitAtMost(c.path, 10ms); }), error);
  }
  EXPECT_FALSE(fs::exists(dir_.File("missing")));
}

}  // namespace
