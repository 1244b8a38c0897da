// What becomes of an exception: it is logged at Error as "<class name> (<message>)". One that no
// caller caught (one that escaped the run, or an event handler of the window) is reported here
// and goes no further, and nothing is shown to the user beyond the log and the error echo
// (logging/notice.h).
//
// Main thread only; blocks on the log file as LogMessage does.
#pragma once

#include <exception>
#include <string>

namespace logging {

// Logs "<class name> (<message>)" at Error for the exception being handled: call it inside a
// catch block. The class name is CaughtExceptionClassName's; the message is what() of a
// std::exception, "Unknown exception" for anything else. A log file that cannot take the line
// is said on stderr (LogMessage), not thrown.
void LogCaughtException();

// Reports the exception being handled: call it inside a catch block for an exception that
// escaped the run; with no exception being handled it does nothing. Logs a std::exception with
// LogCaughtException; should that logging throw all the same (no memory for the line, say),
// the failure's message is printed with os::PrintError: the exception has been reported as far
// as it could be. An exception of no std::exception class is printed as "Unknown exception"
// and not logged. Never throws, so no exception ends the process from here; the caller goes
// on.
void ReportEscapedException() noexcept;

// The class name the log shows for the exception being handled (call it inside a catch block):
// ClassName() for the program's own exceptions, the demangled type name ("std::bad_alloc") for
// any other std::exception, "Exception" for anything else.
std::string CaughtExceptionClassName();

}  // namespace logging
