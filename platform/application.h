// The application object's exception event: the one place every exception goes that reaches
// the application's event handling (an event handler of the window, the run started from its
// timer, or the console run).
//
// The event is set once at start-up (InstallExceptionHandler) and called on the main thread
// only. The silent abort (EAbort) is dropped without calling it.
#pragma once

#include <exception>
#include <functional>

namespace platform {

// `sender` is the object whose event handling the exception left (never null); `exception` is
// the exception itself.
using ExceptionEvent = std::function<void(const void* sender, const std::exception& exception)>;

// The handler the application calls; empty until the start-up sets it.
ExceptionEvent& ApplicationOnException();

// Hands the exception that is being handled (call inside a catch block) to OnException. Drops
// EAbort. Without a handler, or when the handler itself throws, the failure is printed on
// stderr; this never throws, so no exception can end the process from here.
void HandleApplicationException(const void* sender) noexcept;

}  // namespace platform
