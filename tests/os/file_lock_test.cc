// The exclusive lock of a file (os::FileLock) between real holders: other locks of this process
// (flock and LockFileEx are held by an open file, so two opens contend as two processes do) and
// child processes killed holding it: this binary run again as a holder, and on POSIX systems
// flock(1) and a holder of the first byte's byte-range lock, as a Windows program takes it under
// Wine (or a Windows client on an SMB share).
#include "os/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "os/child_process.h"
#include "os/file_system.h"
#include "os/process.h"
#include "testkit/awkward_paths.h"
#include "testkit/message_of.h"
#include "testkit/temp_dir.h"
#ifndef _WIN32
#include "testkit/socket_file.h"
#endif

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

// The environment that makes this binary a holder of a lock: it takes the lock of the file that
// kHolderLock names, makes the file that kHolderReady names, and sleeps until it is killed.
constexpr char kHolderLock[] = "RRI_TEST_LOCK_HOLDER";
constexpr char kHolderReady[] = "RRI_TEST_LOCK_HOLDER_READY";
#ifndef _WIN32
// POSIX systems: with this too ("read" or "write"), the holder takes instead a process's
// byte-range lock (fcntl F_SETLK) of the file's first byte, shared on a file it opened for
// reading only or exclusive on one it opened for writing: the lock that Wine's server takes for
// a Windows program's LockFileEx of that byte (shared when the program opened the file for
// reading only).
constexpr char kHolderRange[] = "RRI_TEST_LOCK_HOLDER_RANGE";

// A process's byte-range lock of `length` bytes from `start` of the file open as `fd`, of
// `type` (F_RDLCK, F_WRLCK or F_UNLCK) or, with `command` F_GETLK, what holds it.
struct flock ByteRange(int fd, int command, short type, off_t start, off_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  if (::fcntl(fd, command, &range) != 0) range.l_type = -1;
  return range;
}
#endif
// How Wait reports a child that Kill ended, on every platform.
constexpr int kKilled = 9;

// Before main, so that a holder runs no test.
[[maybe_unused]] const bool kIsHolder = [] {
  const char* lock_path = std::getenv(kHolderLock);
  const char* ready_path = std::getenv(kHolderReady);
  if (lock_path == nullptr || ready_path == nullptr) return false;
#ifndef _WIN32
  if (const char* range = std::getenv(kHolderRange)) {
    const bool write = std::string(range) == "write";
    const int fd = ::open(lock_path, write ? O_RDWR : O_RDONLY);
    if (fd < 0 || ByteRange(fd, F_SETLKW, write ? F_WRLCK : F_RDLCK, 0, 1).l_type == -1) {
      std::_Exit(1);
    }
    os::WriteFile(ready_path, "");
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
#endif
  const FileLock lock = FileLock::Wait(lock_path);
  os::WriteFile(ready_path, "");
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}();

class FileLockTest : public ::testing::Test {
 protected:
  struct KilledHolder {
    bool taken;              // the wait had the lock
    Clock::duration waited;  // how long it waited
    os::ChildProcess::Status status;
  };
  // Kills `holder` 300 ms into a wait for its lock of at most kLong, then reaps it.
  KilledHolder KillWhileWaiting(os::ChildProcess& holder) {
    std::thread kill([&] {
      std::this_thread::sleep_for(300ms);
      holder.Kill();
    });
    const Clock::time_point began = Clock::now();
    const bool taken = FileLock::WaitAtMost(path_, kLong).has_value();
    const Clock::duration waited = Clock::now() - began;
    kill.join();
    return {taken, waited, holder.Wait()};
  }

  // Waits until the file at `ready` is there, for at most kLong.
  static bool AppearsSoon(const std::string& ready) {
    const Clock::time_point deadline = Clock::now() + kLong;
    while (!os::FileExists(ready) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return os::FileExists(ready);
  }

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
  const FileLock outside = FileLock::Wait(dir_.File("other.lck"));
  {
    const FileLock lock = FileLock::Wait(path_);
    EXPECT_TRUE(lock.IsStillAt(path_));
    EXPECT_FALSE(lock.IsStillAt(dir_.File("other.lck")));
  }
  EXPECT_EQ(os::ReadFile(path_), "text");
#ifndef _WIN32
  // POSIX systems: the same inode, which Windows' stat does not tell.
  struct stat before;
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);
  { const FileLock lock = FileLock::Wait(path_); }
  struct stat after;
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
#endif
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
#ifndef _WIN32
  // POSIX systems: the handler that ended the wait is gone again: SIGALRM does what it did
  // before.
  struct sigaction action;
  ASSERT_EQ(::sigaction(SIGALRM, nullptr, &action), 0);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
#endif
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

// The lock goes with its process: a holder (this binary run again) that is killed frees it for
// a waiter at once.
TEST_F(FileLockTest, AHolderProcessThatIsKilledFreesTheLock) {
  const std::string ready = dir_.File("ready");
  os::ChildProcess holder = os::ChildProcess::Start({os::ExecutablePath()},
                                                    {{kHolderLock, path_}, {kHolderReady, ready}});
  ASSERT_TRUE(AppearsSoon(ready)) << "the child never took the lock";
  EXPECT_FALSE(FileLock::TryTake(path_));
  const Clock::time_point timed_out = Clock::now();
  EXPECT_FALSE(FileLock::WaitAtMost(path_, 200ms));
  EXPECT_GE(Clock::now() - timed_out, 200ms);

  const KilledHolder killed = KillWhileWaiting(holder);
  const Clock::duration waited = killed.waited;
  const os::ChildProcess::Status status = killed.status;
  EXPECT_TRUE(killed.taken);
  EXPECT_GE(waited, 250ms);
  EXPECT_LT(waited, kLong / 2);
  EXPECT_FALSE(status.exited);
  EXPECT_EQ(status.signal, kKilled);
}

#ifndef _WIN32
// POSIX systems: the lock is flock's, which another program sees too: a holder that flock(1)
// made is seen, and frees the lock when it is killed.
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

  const KilledHolder killed = KillWhileWaiting(holder);
  const Clock::duration waited = killed.waited;
  const os::ChildProcess::Status status = killed.status;
  EXPECT_TRUE(killed.taken);
  EXPECT_LT(waited, kLong / 2);
  EXPECT_EQ(status.signal, SIGKILL);
}
#endif

#ifndef _WIN32
// POSIX systems: the lock is also an exclusive byte-range lock of the file's first byte, which a
// Windows program's LockFileEx of that byte contends with, under Wine and through an SMB share.
// Another process's byte-range lock of that byte, shared or exclusive, is seen, and goes when
// its holder is killed.
TEST_F(FileLockTest, AHolderOfTheFirstBytesRangeIsSeenAndFreesTheLockWhenItDies) {
  for (const char* kind : {"read", "write"}) {
    SCOPED_TRACE(kind);
    const std::string ready = dir_.File(std::string("ready-") + kind);
    os::WriteFile(path_, "");
    os::ChildProcess holder = os::ChildProcess::Start(
        {os::ExecutablePath()},
        {{kHolderLock, path_}, {kHolderReady, ready}, {kHolderRange, kind}});
    ASSERT_TRUE(AppearsSoon(ready)) << "the child never took the lock";
    EXPECT_FALSE(FileLock::TryTake(path_));
    EXPECT_FALSE(FileLock::WaitAtMost(path_, 100ms));
    // The flock of a lock that could not be had is not kept.
    EXPECT_EQ(::system(("flock -n \"" + path_ + "\" true").c_str()), 0);

    const KilledHolder killed = KillWhileWaiting(holder);
    EXPECT_TRUE(killed.taken);
    EXPECT_GE(killed.waited, 250ms);
    EXPECT_LT(killed.waited, kLong / 2);
    EXPECT_EQ(killed.status.signal, SIGKILL);
  }
}

// POSIX systems: what another process's byte-range lock finds while the lock is held: the
// first byte, and only that, as a Windows program locks it.
TEST_F(FileLockTest, HoldsTheFirstByteAsAWindowsProgramLocksIt) {
  const FileLock lock = FileLock::Wait(path_);
  const int fd = ::open(path_.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  const struct {
    const char* name;
    short type;
    off_t start;
    off_t length;
    bool held;
  } cases[] = {
      {"the first byte, exclusive", F_WRLCK, 0, 1, true},
      {"the first byte, shared", F_RDLCK, 0, 1, true},
      {"the whole file", F_WRLCK, 0, 0, true},
      {"the second byte", F_WRLCK, 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const struct flock found = ByteRange(fd, F_GETLK, c.type, c.start, c.length);
    ASSERT_NE(found.l_type, -1);
    EXPECT_EQ(found.l_type != F_UNLCK, c.held);
    if (c.held) {
      // An open file's lock, which belongs to no process.
      EXPECT_EQ(found.l_pid, -1);
      EXPECT_EQ(found.l_start, 0);
      EXPECT_EQ(found.l_len, 1);
      EXPECT_EQ(found.l_type, F_WRLCK);
    }
  }
  ::close(fd);
}
#endif

TEST_F(FileLockTest, KnowsWhenItsFileIsNoLongerThere) {
  const struct {
    const char* name;
    std::function<void()> change;
    bool still_at;
  } cases[] = {
      {"left alone", [] {}, true},
#ifndef _WIN32
      // POSIX systems: Windows keeps a file that is open from being replaced, as the lock's
      // file is while it is held, and one removed while open may keep its name until then.
      {"removed", [&] { fs::remove(path_); }, false},
      {"replaced",
       [&] {
         os::WriteFile(dir_.File("other"), "");
         fs::rename(dir_.File("other"), path_);
       },
       false},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileLock lock = FileLock::Wait(path_);
    c.change();
    EXPECT_EQ(lock.IsStillAt(path_), c.still_at);
  }
}

// The lock's file may have a name beyond ASCII, a path beyond 260 characters, or '/' between its
// parts.
TEST_F(FileLockTest, LocksAFileWhateverItsPath) {
  for (const testkit::AwkwardFolder& c : testkit::AwkwardFolders()) {
    SCOPED_TRACE(c.name);
    os::CreateFolders(dir_.File(c.folder));
    const std::string path = dir_.File(c.folder + "/.\u00fcber.lck.flock");
    std::optional<FileLock> lock = FileLock::TryTake(path);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(os::FileExists(path));
    EXPECT_TRUE(lock->IsStillAt(path));
    EXPECT_FALSE(FileLock::WaitAtMost(path, 20ms));
    lock.reset();
    EXPECT_TRUE(FileLock::WaitAtMost(path, 20ms));
  }
}

TEST_F(FileLockTest, WhatIsNoRegularFileIsRefusedAndNamed) {
  const std::string folder = dir_.File("folder");
  fs::create_directory(folder);
  struct Case {
    std::string path;
    std::string reason;
  };
  std::vector<Case> cases = {
      {folder, "a folder, not a regular file"},
      {dir_.File("missing/guarded.lck"), "No such file or directory"},
  };
#ifdef _WIN32
  // Windows: a character device by its name, and a pipe, which is not even opened.
  cases.push_back({"NUL", "a device, not a regular file"});
  cases.push_back({"\\\\.\\pipe\\rri-test-nobody-serves", "a FIFO, not a regular file"});
#else
  // POSIX systems: special files, and links, which are not followed.
  const std::string fifo = dir_.File("fifo");
  const std::string socket = dir_.File("socket");
  const std::string link = dir_.File("link");
  const std::string file_link = dir_.File("file-link");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  testkit::MakeSocketFile(socket);
  fs::create_symlink(folder, link);
  os::WriteFile(path_, "");
  fs::create_symlink(path_, file_link);
  cases.push_back({fifo, "a FIFO, not a regular file"});
  cases.push_back({socket, "a socket, not a regular file"});
  // The reason names what a link leads to, and a link to a regular file has the system's
  // reason.
  cases.push_back({link, "a folder, not a regular file"});
  cases.push_back({file_link, "Too many levels of symbolic links"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string error = "Cannot open the lock file \"" + c.path + "\": " + c.reason;
    EXPECT_EQ(MessageOf<base::EInOutError>([&] { FileLock::TryTake(c.path); }), error);
    EXPECT_EQ(MessageOf<base::EInOutError>([&] { FileLock::WaitAtMost(c.path, 10ms); }), error);
  }
  EXPECT_FALSE(fs::exists(dir_.File("missing")));
}

}  // namespace
