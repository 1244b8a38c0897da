// The application's exception handler: every exception that reaches the application's event
// handling is logged at Error as "<class name> (<message>)", and nothing is shown to the user.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "logging/logging.h"

namespace logging {

class TKVOExceptionHandler {
 public:
  // The application's exception event. Logs the exception at Error (LogException). A failure
  // of the logging itself (EInOutError) leaves this function.
  void HandleApplicationException(const void* sender, const std::exception& exception);
};

// The one handler of the process: exists from before the program body runs until its end.
extern const std::unique_ptr<TKVOExceptionHandler> ExceptionHandler;

// Makes ExceptionHandler the application's exception event (os::ApplicationOnException),
// in place of what was set before.
void InstallExceptionHandler();

// Logs "%s (%s)" with the exception's class name and message at `level`. `sender` and
// `exception` must be present: a null fails the assertion "Assertion failure".
void LogException(const void* sender, const std::exception* exception, LogLevel level);

// The class name the log shows for `exception`: ClassName() for the program's own exceptions,
// the demangled type name ("std::bad_alloc") for any other.
std::string ExceptionClassName(const std::exception& exception);

}  // namespace logging
