#include "logging/logging.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/exceptions.h"
#include "logging/errors.h"
#include "logging/notice.h"
#include "os/date_time.h"
#include "os/file_system.h"
#include "os/path.h"
#include "os/process.h"
#include "testkit/text.h"

namespace {

namespace fs = std::filesystem;
using logging::LogLevel;
using logging::LogMessage;
using testkit::MakeSparseFile;

constexpr LogLevel kLevels[] = {LogLevel::kDebug, LogLevel::kInfo, LogLevel::kWarning,
                                LogLevel::kError};
constexpr std::uintmax_t kMiB = 1024 * 1024;

// The log file of this test binary lies next to it and belongs to this suite alone; every test
// starts without it and without its ".old" file, with the minimum level as the program has it.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override { RemoveLogFiles(); }
  void TearDown() override {
    logging::minimum_log_level = saved_minimum_;
    RemoveLogFiles();
  }
  void RemoveLogFiles() {
    fs::remove_all(log_);
    fs::remove_all(old_);
  }

  // Runs `log`, which should add one line to the log file, and returns the file's content after
  // the leading date-time text and comma. That text must be the one of the moment `log` ran.
  std::string LogAndRead(const std::function<void()>& log) {
    std::string before = os::DateTimeTextNow();
    log();
    std::string after = os::DateTimeTextNow();
    std::string content = os::ReadFile(log_);
    // The clock may tick during the call, so either reading is accepted. The stamp must open the
    // file, so the log has to be absent before; "<stamp>,Error,m" then comes back as "Error,m"
    // with its line end.
    for (const std::string& stamp : {before, after}) {
      if (content.starts_with(stamp + ",")) return content.substr(stamp.size() + 1);
    }
    ADD_FAILURE() << "expected \"" << before << ",\" at the start of: " << content;
    return content;
  }

  const std::string log_ = logging::LogFilePath();
  const std::string old_ = log_ + ".old";
  const LogLevel saved_minimum_ = logging::minimum_log_level;
};

TEST_F(LoggingTest, BelowTheMinimumNothingIsCreatedOrRotated) {
  ASSERT_EQ(logging::minimum_log_level, LogLevel::kError);
  for (LogLevel level : {LogLevel::kDebug, LogLevel::kInfo, LogLevel::kWarning}) {
    LogMessage("dropped", level);
    logging::LogFormat("dropped %s", {"too"}, level);
  }
  EXPECT_FALSE(fs::exists(log_));

  MakeSparseFile(log_, kMiB + 1);
  LogMessage("dropped", LogLevel::kWarning);
  EXPECT_EQ(fs::file_size(log_), kMiB + 1);
  EXPECT_FALSE(fs::exists(old_));
}

TEST_F(LoggingTest, WritesEveryLevelAtOrAboveTheMinimum) {
  for (LogLevel minimum : kLevels) {
    for (LogLevel level : kLevels) {
      SCOPED_TRACE(std::string(logging::LogLevelName(level)) + " against minimum " +
                   std::string(logging::LogLevelName(minimum)));
      RemoveLogFiles();
      logging::minimum_log_level = minimum;
      if (level < minimum) {
        LogMessage("m", level);
        EXPECT_FALSE(fs::exists(log_));
      } else {
        EXPECT_EQ(LogAndRead([&] { LogMessage("m", level); }),
                  std::string(logging::LogLevelName(level)) + ",m\r\n");
      }
    }
  }
}

TEST_F(LoggingTest, MessageIsWrittenUnchangedAsOneCrLfEndedLine) {
  const char* messages[] = {
      "Rule not found", "", "a,b,,c", "first\r\nsecond\nthird", "50% of %s",
  };
  for (const char* message : messages) {
    SCOPED_TRACE(message);
    RemoveLogFiles();
    EXPECT_EQ(LogAndRead([&] { LogMessage(message, LogLevel::kError); }),
              std::string("Error,") + message + "\r\n");
  }
}

TEST_F(LoggingTest, FormatsBeforeTheLevelTest) {
  EXPECT_THROW(logging::LogFormat("%s and %s", {"one"}, LogLevel::kDebug), base::EConvertError);
  EXPECT_THROW(logging::LogFormat("%d", {"1"}, LogLevel::kError), base::EConvertError);
  EXPECT_FALSE(fs::exists(log_));

  EXPECT_EQ(LogAndRead([] {
              logging::LogFormat("%s (%s)", {"EConvertError", "a, b"}, LogLevel::kError);
            }),
            "Error,EConvertError (a, b)\r\n");
}

TEST_F(LoggingTest, RotatesAboveOneMebibyte) {
  struct Case {
    const char* name;
    std::uintmax_t size;
    bool older_old_file;
    bool old_is_folder;  // the move fails, so the line goes into the big file
    bool rotated;
  };
  const Case cases[] = {
      {"exactly 1 MiB stays", kMiB, false, false, false},
      {"one byte more moves", kMiB + 1, false, false, true},
      {"an older .old file is replaced", kMiB + 1, true, false, true},
      {"a failed move keeps the file", kMiB + 1, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveLogFiles();
    MakeSparseFile(log_, c.size);
    if (c.older_old_file) MakeSparseFile(old_, 10);
    if (c.old_is_folder) fs::create_directory(old_);

    LogMessage("after", LogLevel::kError);

    std::string content = os::ReadFile(log_);
    EXPECT_TRUE(content.ends_with(",Error,after\r\n")) << content.substr(c.size);
    if (c.rotated) {
      EXPECT_EQ(fs::file_size(old_), c.size);
      EXPECT_EQ(content.find('\n'), content.size() - 1) << "more than the new line: " << content;
    } else {
      EXPECT_EQ(content.substr(0, c.size), std::string(c.size, '\0'));
      EXPECT_EQ(fs::exists(old_), c.old_is_folder);
    }
  }
}

#ifndef _WIN32
// A rotation by one user leaves the log as writable for the others as it was: the new file has
// the old one's mode (whatever the umask) and group. POSIX only: modes and groups.
TEST_F(LoggingTest, RotationKeepsTheLogsModeAndGroup) {
  constexpr gid_t kOtherGroup = 65534;  // nogroup: root may give a file any group
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file another group needs root";
  MakeSparseFile(log_, kMiB + 1);
  ASSERT_EQ(::chown(log_.c_str(), static_cast<uid_t>(-1), kOtherGroup), 0);
  ASSERT_EQ(::chmod(log_.c_str(), 02664), 0);

  LogMessage("after", LogLevel::kError);

  struct stat info;
  ASSERT_EQ(::stat(log_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 02664u);
  EXPECT_EQ(info.st_gid, kOtherGroup);
  EXPECT_TRUE(os::ReadFile(log_).ends_with(",Error,after\r\n"));
  EXPECT_EQ(fs::file_size(old_), kMiB + 1);
}
#endif

// A log that cannot be written never stops its caller: the lines are lost, and stderr says so
// once, naming the path and the reason, until the log takes a line again.
TEST_F(LoggingTest, UnwritableLogFileIsSaidOnceOnStderrAndStopsNothing) {
  const std::string said = "report-rule-installer: The log cannot be written: Cannot open \"" +
                           log_ + "\" for appending: Is a directory\n";
  LogMessage("written", LogLevel::kError);
  fs::remove_all(log_);
  fs::create_directory(log_);
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(LogMessage("lost", LogLevel::kError));
  EXPECT_NO_THROW(LogMessage("lost too", LogLevel::kError));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), said);

  fs::remove_all(log_);
  LogMessage("written again", LogLevel::kError);
  fs::remove_all(log_);
  fs::create_directory(log_);
  ::testing::internal::CaptureStderr();
  LogMessage("lost once more", LogLevel::kError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), said);
}

TEST_F(LoggingTest, ErrorEchoSeesErrorMessagesAlsoWhenTheFileCannotTakeThem) {
  logging::minimum_log_level = LogLevel::kDebug;
  std::vector<std::string> outer, inner;
  logging::ErrorEcho outer_echo([&](std::string_view m) { outer.emplace_back(m); });
  {
    logging::ErrorEcho inner_echo([&](std::string_view m) { inner.emplace_back(m); });
    LogMessage("kept", LogLevel::kWarning);
    LogMessage("first", LogLevel::kError);
    fs::remove_all(log_);
    fs::create_directory(log_);
    ::testing::internal::CaptureStderr();
    LogMessage("unwritten", LogLevel::kError);
    ::testing::internal::GetCapturedStderr();
  }
  fs::remove_all(log_);
  logging::LogFormat("after %s", {"inner"}, LogLevel::kError);
  EXPECT_EQ(inner, (std::vector<std::string>{"first", "unwritten"}));
  EXPECT_EQ(outer, std::vector<std::string>{"after inner"});
}

TEST_F(LoggingTest, LevelOutsideTheFourIsRefused) {
  logging::minimum_log_level = LogLevel::kDebug;
  for (int value : {4, 255}) {
    SCOPED_TRACE(value);
    auto level = static_cast<LogLevel>(value);
    try {
      LogMessage("m", level);
      ADD_FAILURE() << "no exception";
    } catch (const base::EAssertionFailed& e) {
      EXPECT_TRUE(e.Message().starts_with("Reached unexpected location in code (logging.cc, line "))
          << e.Message();
    }
    EXPECT_THROW(logging::LogLevelName(level), logging::EKVOUnexpectedState);
  }
  EXPECT_FALSE(fs::exists(log_));
}

// Beside the executable, or in the log's folder when there is one.
TEST(LogFilePath, ReplacesOnlyTheFileNamesExtension) {
  struct Case {
    const char* executable;
    const char* folder;
    std::string log;
  };
  const Case cases[] = {
      {"/opt/tools/runner.bin", "", "/opt/tools/runner.log"},
      {"/opt/tools/runner", "", "/opt/tools/runner.log"},
      {"/opt/tools.d/runner", "", "/opt/tools.d/runner.log"},
      {"/opt/tools/runner.tar.gz", "", "/opt/tools/runner.tar.log"},
      {"/usr/bin/runner", "/var/log/tools", os::JoinPath("/var/log/tools", "runner.log")},
      {"/usr/bin/runner", "/var/log/tools/", "/var/log/tools/runner.log"},
      {"/usr/bin/runner.bin", "logs", os::JoinPath("logs", "runner.log")},
#ifdef _WIN32
      // Windows only: its separator and its drives.
      {"C:\\Program Files\\Tools\\runner.exe", "", "C:\\Program Files\\Tools\\runner.log"},
      {"C:\\tools.d\\runner", "", "C:\\tools.d\\runner.log"},
      {"C:\\tools\\runner.exe", "D:\\logs", "D:\\logs\\runner.log"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.executable) + " in " + c.folder);
    EXPECT_EQ(logging::LogFilePath(c.executable, c.folder), c.log);
  }
}

// The log of a run lies beside the executable, named after it.
TEST(LogFilePath, IsBesideTheExecutable) {
  const std::string own = logging::LogFilePath();
  EXPECT_TRUE(fs::path(own).is_absolute()) << own;
  EXPECT_EQ(os::FolderOf(own), os::FolderOf(os::ExecutablePath())) << own;
  EXPECT_EQ(os::FileNameOf(own), "logging_tests.log") << own;
}

}  // namespace
