#include "logging/exception_handler.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "base/exceptions.h"
#include "logging/logging.h"
#include "os/error_output.h"

namespace logging {
namespace {

constexpr char kUnknownException[] = "Unknown exception";

// The message of the exception being handled.
std::string CaughtExceptionMessage() {
  try {
    throw;
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return kUnknownException;
  }
}

}  // namespace

void LogCaughtException() {
  LogFormat("%s (%s)", {CaughtExceptionClassName(), CaughtExceptionMessage()}, LogLevel::kError);
}

void ReportEscapedException() noexcept {
  if (!std::current_exception()) return;  // `throw;` would terminate the process
  try {
    throw;
  } catch (const std::exception&) {
    try {
      LogCaughtException();
    } catch (const std::exception& failure) {
      // The log file could not take the line: stderr is the one place left to say why.
      os::PrintError(failure.what());
    } catch (...) {
      os::PrintError(kUnknownException);
    }
  } catch (...) {
    os::PrintError(kUnknownException);
  }
}

std::string CaughtExceptionClassName() {
  try {
    throw;
  } catch (const base::Exception& own) {
    return own.ClassName();
  } catch (const std::exception& other) {
    const char* mangled = typeid(other).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(mangled);
  } catch (...) {
    return "Exception";
  }
}

}  // namespace logging
