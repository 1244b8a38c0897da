// Levelled logging to a text file next to the executable.
//
// A message below MinimumLogLevel is dropped before any file or path is looked at. Any other
// message becomes one line, "<date-time text>,<level name>,<message>" and CR LF, appended to the
// log file with its own open, write and close; nothing is kept open or buffered between
// messages. The message is written as it is: commas and line breaks in it are not escaped.
// Before each line a log file larger than 1 MiB is moved to its ".old" name. Logging blocks on
// the file system; a line that cannot be written raises EInOutError and is lost, not retried.
// Two threads that log at once are not kept apart.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace logging {

enum class LogLevel : std::uint8_t { Debug, Info, Warning, Error };

// Messages below this level are dropped. It is Error from the start, before any message can be
// logged; a run sets it from the client INI's [Logging] Level for as long as it lasts.
inline constinit LogLevel MinimumLogLevel = LogLevel::Error;

// Logs `message` at `level`; at Error the current ErrorEcho (logging/notice.h) sees it first. A
// level outside the four fails the assertion "Reached unexpected location in code" and writes
// nothing. Throws EInOutError when the log file cannot be opened, written or closed.
void LogMessage(std::string_view message, LogLevel level);

// Logs base::Format(format, values) at `level`. The text is formatted first, so a format
// that does not fit its values throws EConvertError even when the message would be dropped.
void LogFormat(std::string_view format, std::initializer_list<std::string_view> values,
               LogLevel level);

// "Debug", "Info", "Warning" or "Error"; any other value throws EKVOUnexpectedState
// (logging/errors.h).
std::string_view LogLevelName(LogLevel level);

// The log file of the running executable: see the overload below. Worked out anew on each call.
std::string LogFilePath();

// `executable_path` with the file name's extension replaced by ".log", or ".log" appended when
// the name has none: /opt/tools/runner.bin gives /opt/tools/runner.log. A dot in a folder name
// is no extension.
std::string LogFilePath(std::string_view executable_path);

// Moves the file at `path` to `path` + ".old", replacing an older one, when it is larger than
// 1 MiB (1,048,576 bytes; a file of exactly that size stays). A failed move is not reported: the
// file stays where it is and takes the next lines.
void RotateLogFile(const std::string& path);

}  // namespace logging
