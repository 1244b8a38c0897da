// Child processes, started from argument vectors: the programs of the system on POSIX systems,
// and on every system the test program itself in one of its roles (test_child.h).
#include "os/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "os/file_system.h"
#include "os/process.h"
#include "test_child.h"
#include "testkit/message_of.h"
#include "testkit/scoped_environment.h"
#include "testkit/temp_dir.h"
#include "testkit/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include "os/unique_fd.h"
#endif

namespace {

using os::ChildProcess;
using os_tests::BytesOf;
using os_tests::StartInRole;
using os_tests::WaitForText;
using testkit::Lines;
using testkit::ScopedEnvironment;
using testkit::TempDir;
using Strings = std::vector<std::string>;

// How Wait reports a child that Kill ended: as one that SIGKILL ended, on every system.
constexpr int kKilled = 9;

#ifdef _WIN32
// Whether the process `pid` is there at all, running or ended but not yet reaped.
bool ProcessExists(int pid) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}
// The signal that ends a child with no handler of its own: the system's default handler of
// every console event ends the process as Ctrl-C does.
constexpr int kEndedBySignal = SIGINT;
#else
bool ProcessExists(int pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }
constexpr int kEndedBySignal = SIGTERM;
#endif

// The arguments, split by the child as its system splits a command line, are those given,
// whatever they hold; on Windows, where a command line is one text, this is its quoting.
TEST(ChildProcess, ArgumentsReachAProgramUnchanged) {
  TempDir dir;
  const std::string out = dir.File("arguments");
  const Strings arguments = {
      "plain",
      "two words",
      "tab\there",
      "",
      "\"double\"",
      "\"",
      "back\\slash",
      "trailing backslash\\",
      "trailing\\",
      "\\\\server\\share",
      "quote after backslash\\\"",
      "backslashes before a quote\\\\\"x",
      "a\\\\b c",
      "'single'",
      "$HOME %PATH% ^ & | < > ( ) ; , =",
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E",
      "line\nbreak",
  };
  ChildProcess::Status status = StartInRole("arguments", arguments, {.stdout_file = out}).Wait();
  ASSERT_TRUE(status.exited && status.code == 0);
  const Strings received = Lines(BytesOf(out), std::string(1, '\0'));
  ASSERT_EQ(received.size(), arguments.size());
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    SCOPED_TRACE(arguments[index]);
    EXPECT_EQ(received[index], arguments[index]);
  }
}

// An exit status comes back as it was given; a child that Kill ends is told from one that
// exits, and what it used of memory is measured.
TEST(ChildProcess, WaitTellsAnExitFromAKill) {
  struct Case {
    const char* role;
    Strings arguments;
    bool kill;
    bool exited;
    int code;
    int signal;
  };
  std::vector<Case> cases = {
      {"exit", {"0"}, false, true, 0, 0},
      {"exit", {"3"}, false, true, 3, 0},
      {"exit", {"255"}, false, true, 255, 0},
      {"sleep", {}, true, false, 0, kKilled},
  };
#ifdef _WIN32
  // Windows: the statuses with which the system ends a process stand for the signals that end
  // one elsewhere: a crash, and the default handler of a console event.
  cases.push_back({"exit", {"0xC0000005"}, false, false, 0, SIGSEGV});
  cases.push_back({"exit", {"0xC000013A"}, false, false, 0, SIGINT});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.role) + (c.arguments.empty() ? "" : " " + c.arguments[0]));
    ChildProcess child = StartInRole(c.role, c.arguments);
    EXPECT_GT(child.pid(), 0);
    if (c.kill) child.Kill();
    ChildProcess::Status status = child.Wait();
    EXPECT_EQ(status.exited, c.exited);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(status.signal, c.signal);
    if (!os_tests::RunsUnderWine()) {
      EXPECT_GT(status.peak_rss_kb, 0);
    }
    EXPECT_EQ(child.pid(), -1);
  }
}

// Each of the signals that ask a run to stop reaches a child that catches them as a stop
// request: it ends by itself, having said so.
TEST(ChildProcess, SignalAsksTheChildToStop) {
  std::vector<int> signals = {SIGINT, SIGTERM};
#ifdef _WIN32
  signals.push_back(SIGBREAK);
#endif
  for (int signal : signals) {
    SCOPED_TRACE(signal);
    TempDir dir;
    const std::string out = dir.File("out");
    ChildProcess child = StartInRole("until-stopped", {}, {.stdout_file = out});
    ASSERT_EQ(WaitForText(out, "ready\n"), "ready\n");
    child.Signal(signal);
    ChildProcess::Status status = child.Wait();
    EXPECT_TRUE(status.exited && status.code == 0)
        << "exit " << status.code << ", signal " << status.signal;
    EXPECT_EQ(BytesOf(out), "ready\nstopped\n");
  }
}

#ifndef _WIN32
// POSIX systems: the programs of the system, through its shell.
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

#endif  // !_WIN32

TEST(ChildProcess, AfterWaitThereIsNoChildToSignalOrWaitFor) {
  ChildProcess child = StartInRole("exit", {"0"});
  child.Wait();
  // Signal 0 tests only; without the guard it would go to every process (pid -1).
  EXPECT_THROW(child.Signal(0), base::EAssertionFailed);
  EXPECT_THROW(child.Signal(SIGTERM), base::EAssertionFailed);
  EXPECT_THROW(child.Kill(), base::EAssertionFailed);
  EXPECT_THROW(child.Wait(), base::EAssertionFailed);
}

TEST(ChildProcess, ProgramThatCannotStartThrows) {
  TempDir dir;
  struct Case {
    std::string program;
    int error;
  };
  std::vector<Case> cases = {
      {"rri-no-such-program", ENOENT},
      {dir.File("missing"), ENOENT},
      {dir.File("missing-folder/program"), ENOENT},
  };
#ifdef _WIN32
  cases.push_back({"rri-no-such-handler.cmd", ENOENT});
  cases.push_back({dir.File("missing.bat"), ENOENT});
#else
  std::string not_executable = dir.File("not-executable");
  std::ofstream(not_executable) << "#!/bin/sh\n";
  ::chmod(not_executable.c_str(), 0644);
  cases.push_back({not_executable, EACCES});
#endif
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

#ifndef _WIN32
// POSIX systems: no argument is read as shell syntax.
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
#endif  // !_WIN32

// The files are made, or emptied, as the child starts, and get its bytes as they are.
TEST(ChildProcess, OutputGoesToTheGivenFilesAsWritten) {
  TempDir dir;
  const std::string out = dir.File("out");
  const std::string err = dir.File("err");
  os::WriteFile(err, std::string(200, 'x'));
  ChildProcess::Status status =
      StartInRole("text", {}, {.stdout_file = out, .stderr_file = err}).Wait();
  ASSERT_TRUE(status.exited && status.code == 0);
  EXPECT_EQ(BytesOf(out), os_tests::kConsoleText);
  EXPECT_EQ(BytesOf(err), std::string(os_tests::kConsoleText) +
                              "report-rule-installer: caf\xC3\xA9 \xE2\x82\xAC "
                              "\xF0\x9D\x84\x9E\\x0A\n");

  // A file that cannot be opened is a program that cannot start.
  EXPECT_EQ(testkit::MessageOf<base::EInOutError>(
                [&] { StartInRole("exit", {"0"}, {.stderr_file = dir.File("none/err")}); }),
            "Cannot start \"" + os::ExecutablePath() + "\": No such file or directory");
}

// This process's environment and the given variables on top reach the child.
TEST(ChildProcess, ChildGetsThisEnvironmentWithTheGivenVariablesOnTop) {
  std::optional<ChildProcess> child;
  TempDir dir;
  const std::string out = dir.File("variables");
  {
    ScopedEnvironment kept("RRI_CHILD_KEPT", "kept");
    ScopedEnvironment replaced("RRI_CHILD_REPLACED", "old");
    ScopedEnvironment empty("RRI_CHILD_EMPTY", "");
    child = StartInRole("variables",
                        {"RRI_CHILD_ADDED", "RRI_CHILD_EMPTY", "RRI_CHILD_KEPT",
                         "RRI_CHILD_REPLACED", "RRI_CHILD_UNSET", "RRI_CHILD_UNICODE"},
                        {.stdout_file = out},
                        {{"RRI_CHILD_REPLACED", "new"},
                         {"RRI_CHILD_ADDED", "a=b c"},
                         {"RRI_CHILD_UNICODE", "caf\xC3\xA9 \xE2\x82\xAC"}});
  }
  ChildProcess::Status status = child->Wait();
  ASSERT_TRUE(status.exited && status.code == 0);
  EXPECT_EQ(Lines(BytesOf(out), "\n"),
            (Strings{"RRI_CHILD_ADDED=a=b c", "RRI_CHILD_EMPTY=", "RRI_CHILD_KEPT=kept",
                     "RRI_CHILD_REPLACED=new", "RRI_CHILD_UNICODE=caf\xC3\xA9 \xE2\x82\xAC"}));
}

#ifdef _WIN32
// Windows: a variable's name is the same whatever its letter case, and a variable given for
// the child replaces the one of this process of that name.
TEST(ChildProcess, AGivenVariableReplacesOneOfAnotherLetterCase) {
  TempDir dir;
  const std::string out = dir.File("variables");
  ScopedEnvironment replaced("RRI_CHILD_CASE", "old");
  ChildProcess::Status status = StartInRole("variables", {"RRI_CHILD_CASE"}, {.stdout_file = out},
                                            {{"rri_child_case", "new"}})
                                    .Wait();
  ASSERT_TRUE(status.exited && status.code == 0);
  EXPECT_EQ(BytesOf(out), "RRI_CHILD_CASE=new\n");
}

// Windows: a batch file runs through cmd.exe, whose own syntax its arguments must not trip:
// each arrives as it was given, or the start is refused, naming the argument.
class BatchFileTest : public ::testing::Test {
 protected:
  BatchFileTest() {
    // The batch file hands its arguments on to the test program, which writes them.
    os::WriteFile(batch_, "@\"" + os::ExecutablePath() + "\" %*\r\n");
  }
  TempDir dir_;
  const std::string batch_ = dir_.File("handler with blanks.cmd");
};

TEST_F(BatchFileTest, ArgumentsReachTheProgramItRuns) {
  const std::string out = dir_.File("arguments");
  const Strings arguments = {
      "plain",   "two words", "",           "a&b",         "x > y",
      "a|b",     "(paren)",   "^caret",     "semi;colon",  "comma,",
      "equals=", "bang!",     "trailing\\", "back\\slash", "caf\xC3\xA9 \xE2\x82\xAC",
  };
  Strings argv = {batch_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess::Status status =
      ChildProcess::Start(argv, {{os_tests::kRoleVariable, "arguments"}}, {.stdout_file = out})
          .Wait();
  ASSERT_TRUE(status.exited && status.code == 0) << status.code;
  EXPECT_EQ(Lines(BytesOf(out), std::string(1, '\0')), arguments);
}

// Windows: a program named without a folder is found as CreateProcess finds one, ".exe" added
// (this one in the folder of the program that starts it), and a batch file so named is looked
// for where the system looks for programs, PATH among them.
TEST_F(BatchFileTest, ProgramsNamedWithoutAFolderAreFound) {
  const std::string out = dir_.File("arguments");
  const std::string path = os::EnvironmentVariable("PATH").value_or("");
  const ScopedEnvironment search("PATH", dir_.path().string() + ";" + path);
  for (const std::string& program :
       {std::string("os_tests"), std::string("handler with blanks.cmd")}) {
    SCOPED_TRACE(program);
    ChildProcess::Status status =
        ChildProcess::Start({program, "two words", ""}, {{os_tests::kRoleVariable, "arguments"}},
                            {.stdout_file = out})
            .Wait();
    ASSERT_TRUE(status.exited && status.code == 0) << status.code;
    EXPECT_EQ(BytesOf(out), std::string("two words\0\0", 11));
  }
}

TEST_F(BatchFileTest, AnArgumentThatCmdWouldChangeIsRefused) {
  const struct {
    std::string argument;
    std::string message;
  } cases[] = {
      {"say \"hi\"", "holds '\"', which cmd.exe takes for the end of a quoted word"},
      {"50%", "holds '%', which cmd.exe reads as the start of a variable"},
      {"%PATH%", "holds '%', which cmd.exe reads as the start of a variable"},
      {"two\nlines", "holds a line break, which ends the command of cmd.exe"},
      {"two\rlines", "holds a line break, which ends the command of cmd.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    try {
      ChildProcess::Start({batch_, "fine", c.argument});
      ADD_FAILURE() << "started";
    } catch (const base::EInOutError& error) {
      EXPECT_EQ(error.Message(), "Cannot start \"" + batch_ + "\": argument 2 (\"" + c.argument +
                                     "\") " + c.message);
      EXPECT_EQ(error.ErrorCode(), EINVAL);
    }
  }
}
#endif  // _WIN32

#ifndef _WIN32

TEST(ChildProcess, EnvironmentIsThisOneWithTheGivenVariablesOnTop) {
  TempDir dir;
  std::string out = dir.File("environ");
  // Declared outside the block so that the child can outlive both scoped variables: its
  // environment is fixed at Start, and their end changes only this process.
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

  // Entries in environ end in a NUL byte. The separator is built by count, since the literal "\0"
  // would convert to an empty string.
  Strings variables = Lines(os::ReadFile(out), std::string(1, '\0'));
  Strings ours;
  std::copy_if(variables.begin(), variables.end(), std::back_inserter(ours),
               [](const std::string& v) { return v.starts_with("RRI_CHILD_"); });
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours,
            (Strings{"RRI_CHILD_ADDED=a=b c", "RRI_CHILD_KEPT=kept", "RRI_CHILD_REPLACED=new"}));
  EXPECT_GT(variables.size(), ours.size());  // the rest of this environment came along
}

// POSIX systems: no descriptor, blocked signal or ignored signal comes along.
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

#endif  // !_WIN32

// The children below do not end by themselves for a minute: an owner that waits without
// killing hangs.
TEST(ChildProcess, OwnerKillsAndReapsTheChild) {
  int pid;
  {
    ChildProcess child = StartInRole("sleep", {});
    pid = child.pid();
  }
  // Gone entirely: not running, and no zombie left to reap.
  EXPECT_FALSE(ProcessExists(pid));
}

TEST(ChildProcess, OwnershipMovesWithTheObject) {
  std::optional<ChildProcess> first = StartInRole("sleep", {});
  int pid = first->pid();
  ChildProcess second = std::move(*first);
  EXPECT_EQ(first->pid(), -1);
  first.reset();
  EXPECT_TRUE(ProcessExists(pid)) << "the object moved from killed the child";

  ChildProcess third = StartInRole("sleep", {});
  int replaced = third.pid();
  third = std::move(second);
  EXPECT_FALSE(ProcessExists(replaced)) << "the child assigned over was not killed and reaped";
  EXPECT_EQ(third.pid(), pid);
  third.Signal(SIGTERM);
  EXPECT_EQ(third.Wait().signal, kEndedBySignal);
}

}  // namespace
