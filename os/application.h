// The application object's exception event: the one place every exception goes that reaches
// the application's event handling (an event handler of the window, the run started from its
// timer, or the console run).
//
// The event is set once at start-up (InstallExceptionHandler) and called on the main thread
// only. The silent abort (EAbort) is dropped without calling it.
#pragma once

#include <exception>
#include <functional>

namespace os {

// `sender` is the object whose event handling the exception left (never null); `exception` is
// the exception itself.
using ExceptionEvent = std::function<void(const void* sender, const std::exception& exception)>;

// The handler the application calls; empty until the start-up sets it.
ExceptionEvent& ApplicationOnException();

// Hands the exception that is being handled to OnException; call it inside a catch block (with
// no exception being handled it does nothing). Drops EAbort. When no handler is set, or the
// exception is no std::exception, the exception's message is printed with PrintError. When the
// handler itself throws (its log file cannot be written, say), that failure's message is
// printed: the handler has already reported the exception as far as it could. Never throws, so
// no exception can end the process from here; the caller goes on.
void HandleApplicationException(const void* sender) noexcept;

}  // namespace os
