// The report of an exception that escaped, reached as the program reaches it: an exception is
// thrown, caught, and ReportEscapedException is called in the catch block. The log file is the
// one next to this test binary.
#include "logging/exception_handler.h"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "logging/errors.h"
#include "logging/logging.h"
#include "os/file_system.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class ExceptionHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::remove_all(log_); }
  void TearDown() override { fs::remove_all(log_); }

  // Throws `exception` and reports it as the program does, in a catch block.
  static void ThrowAndReport(const std::exception_ptr& exception) {
    try {
      std::rethrow_exception(exception);
    } catch (...) {
      logging::ReportEscapedException();
    }
  }

  // The messages of the log's lines, after the date-time text and the level; none without a
  // log file (or a folder in its place). Every line must have the level Error.
  Strings LoggedMessages() {
    if (!fs::is_regular_file(log_)) return {};
    Strings messages;
    std::string content = os::ReadFile(log_);
    for (size_t start = 0, end; (end = content.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      std::string line = content.substr(start, end - start);
      size_t level = line.find(",Error,");
      EXPECT_NE(level, std::string::npos) << line;
      messages.push_back(level == std::string::npos ? line : line.substr(level + 7));
    }
    return messages;
  }

  const std::string log_ = logging::LogFilePath();
};

TEST_F(ExceptionHandlerTest, LogsOneErrorLineWithClassNameAndMessage) {
  struct Case {
    const char* name;
    std::exception_ptr exception;
    const char* expected;
  };
  const Case cases[] = {
      {"own class", std::make_exception_ptr(logging::EKVOUnexpectedState()),
       "EKVOUnexpectedState (Unexpected enumeration value)"},
      {"platform class", std::make_exception_ptr(base::EConvertError("'x' is not a number")),
       "EConvertError ('x' is not a number)"},
      {"empty message", std::make_exception_ptr(base::Exception("")), "Exception ()"},
      {"comma and line break are written unchanged",
       std::make_exception_ptr(base::Exception("one, two\nthree")), "Exception (one, two\nthree)"},
      {"a standard exception by its demangled type",
       std::make_exception_ptr(std::out_of_range("index 7")), "std::out_of_range (index 7)"},
      {"a standard exception without a message of its own",
       std::make_exception_ptr(std::bad_alloc()), "std::bad_alloc (std::bad_alloc)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(log_);
    ThrowAndReport(c.exception);
    EXPECT_EQ(LoggedMessages(), Strings{c.expected});
  }
}

// A call with no exception being handled does nothing: it leaves no line in the log or on
// stderr.
TEST_F(ExceptionHandlerTest, NoExceptionBeingHandledLeavesNoLine) {
  ::testing::internal::CaptureStderr();
  logging::ReportEscapedException();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(log_));
}

// What cannot be logged reaches stderr, and the program goes on.
TEST_F(ExceptionHandlerTest, FailuresOfTheReportGoToStderrWithoutThrowing) {
  logging::LogMessage("the log takes lines until it is made a folder", logging::LogLevel::kError);
  struct Case {
    const char* name;
    std::exception_ptr exception;
    bool log_is_folder;
    std::string expected_start;
  };
  const Case cases[] = {
      {"the log file cannot be written",
       std::make_exception_ptr(base::Exception("File not found: x")), true,
       "report-rule-installer: The log cannot be written: Cannot open \"" + log_ +
           "\" for appending: Is a directory"},
      {"an exception of no std::exception class", std::make_exception_ptr(42), false,
       "report-rule-installer: Unknown exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(log_);
    if (c.log_is_folder) fs::create_directory(log_);

    ::testing::internal::CaptureStderr();
    ThrowAndReport(c.exception);
    std::string printed = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(printed.starts_with(c.expected_start)) << printed;
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "not one line: " << printed;
    EXPECT_TRUE(LoggedMessages().empty());
  }
}

}  // namespace
