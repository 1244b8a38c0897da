#include "os/application.h"

#include "base/exceptions.h"
#include "os/error_output.h"

namespace os {
namespace {

constexpr char kUnknownException[] = "Unknown exception";

// Calls the handler; reports on stderr what it cannot take, or why it failed.
void Dispatch(const void* sender, const std::exception& exception) noexcept {
  const ExceptionEvent& event = ApplicationOnException();
  if (!event) {
    PrintError(exception.what());
    return;
  }
  try {
    event(sender, exception);
  } catch (const std::exception& failure) {
    PrintError(failure.what());
  } catch (...) {
    PrintError(kUnknownException);
  }
}

}  // namespace

ExceptionEvent& ApplicationOnException() {
  static ExceptionEvent event;
  return event;
}

void HandleApplicationException(const void* sender) noexcept {
  if (!std::current_exception()) return;  // `throw;` would terminate the process
  try {
    throw;
  } catch (const base::EAbort&) {
    // The silent abort is dropped, by design without a trace.
  } catch (const std::exception& exception) {
    Dispatch(sender, exception);
  } catch (...) {
    PrintError(kUnknownException);
  }
}

}  // namespace os
