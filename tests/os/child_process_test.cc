#include "os/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "os/file_system.h"
#include "os/unique_fd.h"
#include "testkit/scoped_environment.h"
#include "testkit/temp_dir.h"
#include "testkit/text.h"

namespace {

using os::ChildProcess;
using testkit::Lines;
using testkit::ScopedEnvironment;
using testkit::TempDir;
using Strings = std::vector<std::string>;

bool ProcessExists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

TEST(ChildProcess, WaitTellsHowTheChildEnded) {
  struct {
    Strings argv;
    bool exited;
    int code;
    int signal;
  } const cases[] = {
      {{"true"}, true, 0, 0},
      {{"sh", "-c", "exit 3"}, true, 3, 0},
      {{"/bin/sh", "-c", "kill -KILL $$"}, false, 0, SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    ChildProcess child = ChildProcess::Start(c.argv);
    ChildProcess::Status status = child.Wait();
    EXPECT_EQ(status.exited, c.exited);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(status.signal, c.signal);
    EXPECT_EQ(child.pid(), -1);
  }
}

TEST(ChildProcess, KillEndsTheChild) {
  ChildProcess child = ChildProcess::Start({"sleep", "60"});
  child.Signal(SIGTERM);
  ChildProcess::Status status = child.Wait();
  EXPECT_FALSE(status.exited);
  EXPECT_EQ(status.signal, SIGTERM);
}

TEST(ChildProcess, AfterWaitThereIsNoChildToSignalOrWaitFor) {
  ChildProcess child = ChildProcess::Start({"true"});
  child.Wait();
  // Signal 0 tests only; without the guard it would go to every process (pid -1).
  EXPECT_THROW(child.Signal(0), base::EAssertionFailed);
  EXPECT_THROW(child.Wait(), base::EAssertionFailed);
}

TEST(ChildProcess, ProgramThatCannotStartThrows) {
  TempDir dir;
  std::string not_executable = dir.File("not-executable");
  std::ofstream(not_executable) << "#!/bin/sh\n";
  ::chmod(not_executable.c_str(), 0644);
  struct {
    std::string program;
    int error;
  } const cases[] = {
      {"rri-no-such-program", ENOENT},
      {dir.File("missing"), ENOENT},
      {not_executable, EACCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    try {
      ChildProcess::Start({c.program, "argument"});
      ADD_FAILURE() << "started";
    } catch (const base::EInOutError& error) {
      EXPECT_EQ(error.Message(),
                "Cannot start \"" + c.program + "\": " + std::string(std::strerror(c.error)));
      EXPECT_EQ(error.ErrorCode(), c.error);
    }
  }
}

TEST(ChildProcess, ArgumentsArriveUnchanged) {
  TempDir dir;
  std::string out = dir.File("arguments");
  const Strings arguments = {
      "two words", "'single'", "\"double\"", "$(touch pwned)", "`id`", "a;b",
      "x > y",     "*",        "$HOME",      "back\\slash",    "",
  };
  // The shell only writes its positional parameters, each one line in brackets.
  Strings argv = {"sh", "-c", "out=$1; shift; printf '[%s]\\n' \"$@\" > \"$out\"", "sh", out};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess::Status status = ChildProcess::Start(argv).Wait();
  ASSERT_TRUE(status.exited && status.code == 0);

  Strings expected;
  for (const std::string& argument : arguments) expected.push_back("[" + argument + "]");
  EXPECT_EQ(Lines(os::ReadFile(out), "\n"), expected);
}

TEST(ChildProcess, OutputGoesToTheGivenFilesEmptiedFirst) {
  TempDir dir;
  const std::string out = dir.File("out");
  const std::string err = dir.File("err");
  os::WriteFile(err, "an older and longer text\n");
  ChildProcess::Status status = ChildProcess::Start({"sh", "-c", "echo to-out; echo to-err >&2"},
                                                    {}, {.stdout_file = out, .stderr_file = err})
                                    .Wait();
  ASSERT_TRUE(status.exited && status.code == 0);
  EXPECT_EQ(os::ReadFile(out), "to-out\n");
  EXPECT_EQ(os::ReadFile(err), "to-err\n");

  // A file that cannot be opened is a program that cannot start.
  EXPECT_THROW(ChildProcess::Start({"true"}, {}, {.stderr_file = dir.File("none/err")}),
               base::EInOutError);
}

TEST(ChildProcess, EnvironmentIsThisOneWithTheGivenVariablesOnTop) {
  TempDir dir;
  std::string out = dir.File("environ");
  std::optional<ChildProcess> child;
  {
    ScopedEnvironment kept("RRI_CHILD_KEPT", "kept");
    ScopedEnvironment replaced("RRI_CHILD_REPLACED", "old");
    // The shell copies the block it was started with, as exec received it, duplicates included.
    child = ChildProcess::Start({"sh", "-c", "cat /proc/$$/environ > \"$0\"", out},
                                {{"RRI_CHILD_REPLACED", "new"}, {"RRI_CHILD_ADDED", "a=b c"}});
  }
  ChildProcess::Status status = child->Wait();
  ASSERT_TRUE(status.exited && status.code == 0);

  Strings variables = Lines(os::ReadFile(out), std::string(1, '\0'));
  Strings ours;
  std::copy_if(variables.begin(), variables.end(), std::back_inserter(ours),
               [](const std::string& v) { return v.starts_with("RRI_CHILD_"); });
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours,
            (Strings{"RRI_CHILD_ADDED=a=b c", "RRI_CHILD_KEPT=kept", "RRI_CHILD_REPLACED=new"}));
  EXPECT_GT(variables.size(), ours.size());  // the rest of this environment came along
}

TEST(ChildProcess, ChildStartsWithoutOurDescriptorsAndSignalSettings) {
  os::UniqueFd leaky(::dup(STDERR_FILENO));  // a copy has no close-on-exec
  ASSERT_TRUE(leaky);
  struct sigaction ignore = {}, saved_action;
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGTERM, &ignore, &saved_action);
  sigset_t usr1, saved_mask;
  ::sigemptyset(&usr1);
  ::sigaddset(&usr1, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &usr1, &saved_mask);

  std::string fd = "/proc/self/fd/" + std::to_string(leaky.get());
  ChildProcess::Status open = ChildProcess::Start({"sh", "-c", "test -e " + fd}).Wait();
  ChildProcess::Status ignored = ChildProcess::Start({"sh", "-c", "kill -TERM $$; exit 0"}).Wait();
  ChildProcess::Status blocked = ChildProcess::Start({"sh", "-c", "kill -USR1 $$; exit 0"}).Wait();

  ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  ::sigaction(SIGTERM, &saved_action, nullptr);
  EXPECT_TRUE(open.exited && open.code == 1) << "descriptor " << fd << " was inherited";
  EXPECT_EQ(ignored.signal, SIGTERM);
  EXPECT_EQ(blocked.signal, SIGUSR1);
}

// The children below never end by themselves: an owner that waits without killing hangs.
TEST(ChildProcess, OwnerKillsAndReapsTheChild) {
  pid_t pid;
  {
    ChildProcess child = ChildProcess::Start({"sleep", "infinity"});
    pid = child.pid();
  }
  // Gone entirely: not running, and no zombie left to reap.
  EXPECT_FALSE(ProcessExists(pid));
}

TEST(ChildProcess, OwnershipMovesWithTheObject) {
  std::optional<ChildProcess> first = ChildProcess::Start({"sleep", "infinity"});
  pid_t pid = first->pid();
  ChildProcess second = std::move(*first);
  EXPECT_EQ(first->pid(), -1);
  first.reset();
  EXPECT_TRUE(ProcessExists(pid)) << "the object moved from killed the child";

  ChildProcess third = ChildProcess::Start({"sleep", "infinity"});
  pid_t replaced = third.pid();
  third = std::move(second);
  EXPECT_FALSE(ProcessExists(replaced)) << "the child assigned over was not killed and reaped";
  EXPECT_EQ(third.pid(), pid);
  third.Signal(SIGTERM);
  EXPECT_EQ(third.Wait().signal, SIGTERM);
}

}  // namespace
