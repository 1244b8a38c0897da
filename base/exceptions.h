// The root exception class of this program and the exceptions that several layers raise; a
// layer's own exceptions are declared beside it (logging/errors.h).
//
// Every failure is an exception that carries a message and a class name; the application's
// handler logs both as "<class name> (<message>)". There are no error codes, except the
// operating system's own, which EInOutError keeps beside its text. The class names are those
// the log has always shown, which is why they carry the E prefix.
#pragma once

#include <cstddef>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace base {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  // The name the log shows for this exception; every class below overrides it.
  virtual const char* ClassName() const noexcept { return "Exception"; }

  // Adds `more` to the end of the message, for a handler that learns more of the failure before
  // it throws the same exception on (`throw;`), whatever its class.
  void AddToMessage(std::string_view more) { message_ += more; }

 private:
  std::string message_;
};

// A text that is not the number, the date or the format it should be.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EConvertError"; }
};

// A failed file or system call. The message names the operation, the path and the operating
// system's error text; ErrorCode() is the errno value.
class EInOutError : public Exception {
 public:
  EInOutError(std::string message, int error_code)
      : Exception(std::move(message)), error_code_(error_code) {}
  const char* ClassName() const noexcept override { return "EInOutError"; }
  int ErrorCode() const noexcept { return error_code_; }

 private:
  int error_code_;
};

// A precondition that does not hold. The message is the assertion text followed by the source
// file and line, as in "Assertion failure (logging.cc, line 42)".
class EAssertionFailed : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EAssertionFailed"; }
};

// A failed component call: a class that is not registered, an interface that an object does
// not offer, or a component that reports failure.
class EOleSysError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EOleSysError"; }
};

inline constexpr const char kAssertionFailure[] = "Assertion failure";
inline constexpr const char kUnexpectedLocation[] = "Reached unexpected location in code";

// Raises EAssertionFailed with `text`, the caller's file and line when `condition` is false.
void Assert(bool condition, std::string_view text = kAssertionFailure,
            std::source_location where = std::source_location::current());

// Raises EInOutError for a failed system call: "<operation> <path>: <strerror(error_code)>",
// for example: Cannot open "/opt/tessaly/bin/x.log" for appending: Permission denied.
// `operation` is a phrase with "%s" where the quoted path goes (base::QuotedPath: a path of
// megabytes is shown by its start and length), and no other '%'.
[[noreturn]] void ThrowSystemError(std::string_view operation, std::string_view path,
                                   int error_code);

}  // namespace base
