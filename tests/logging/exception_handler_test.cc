// The application's exception handler, reached as the program reaches it: an exception is
// thrown, caught, and handed to os::HandleApplicationException, which calls the handler
// that InstallExceptionHandler set. The log file is the one next to this test binary.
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
#include "os/application.h"
#include "os/file_system.h"
#include "testkit/message_of.h"

namespace {

using testkit::MessageOf;
namespace fs = std::filesystem;
using logging::LogLevel;
using Strings = std::vector<std::string>;

// Any object serves as the sender; the handler only requires one.
const int kSender = 0;

class ExceptionHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(log_);
    logging::InstallExceptionHandler();
  }
  void TearDown() override {
    os::ApplicationOnException() = saved_event_;
    fs::remove_all(log_);
  }

  // Throws `exception` and hands it on as the application does, in a catch block.
  static void ThrowAndHandle(const std::exception_ptr& exception) {
    try {
      std::rethrow_exception(exception);
    } catch (...) {
      os::HandleApplicationException(&kSender);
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
  const os::ExceptionEvent saved_event_ = os::ApplicationOnException();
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
    ThrowAndHandle(c.exception);
    EXPECT_EQ(LoggedMessages(), Strings{c.expected});
  }
}

TEST_F(ExceptionHandlerTest, SilentAbortLeavesNoLine) {
  ThrowAndHandle(std::make_exception_ptr(base::EAbort("stop")));
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(ExceptionHandlerTest, MissingSenderOrExceptionFailsTheAssertion) {
  const base::Exception exception("x");
  const std::string messages[] = {
      MessageOf<base::EAssertionFailed>(
          [&] { logging::LogException(nullptr, &exception, LogLevel::Error); }),
      MessageOf<base::EAssertionFailed>(
          [&] { logging::LogException(&kSender, nullptr, LogLevel::Error); }),
  };
  for (const std::string& message : messages) {
    EXPECT_TRUE(message.starts_with("Assertion failure (exception_handler.cc, line ")) << message;
  }
  EXPECT_FALSE(fs::exists(log_));
}

// What the handler cannot do reaches stderr, and the program goes on.
TEST_F(ExceptionHandlerTest, FailuresOfTheHandlerGoToStderrWithoutThrowing) {
  const auto file_not_found = std::make_exception_ptr(base::Exception("File not found: x"));
  struct Case {
    const char* name;
    bool log_is_folder;
    bool handler_installed;
    const void* sender;
    std::string expected_start;
  };
  const Case cases[] = {
      {"the log file cannot be written", true, true, &kSender,
       "report-rule-installer: Cannot open \"" + log_ + "\" for appending: Is a directory"},
      {"no handler is set", false, false, &kSender, "report-rule-installer: File not found: x"},
      {"no sender", false, true, nullptr,
       "report-rule-installer: Assertion failure (exception_handler.cc, line "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(log_);
    if (c.log_is_folder) fs::create_directory(log_);
    if (!c.handler_installed) os::ApplicationOnException() = nullptr;

    ::testing::internal::CaptureStderr();
    try {
      std::rethrow_exception(file_not_found);
    } catch (...) {
      os::HandleApplicationException(c.sender);
    }
    std::string printed = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(printed.starts_with(c.expected_start)) << printed;
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "not one line: " << printed;
    EXPECT_TRUE(LoggedMessages().empty());
    logging::InstallExceptionHandler();
  }
}

}  // namespace
