// Levelled logging to a text file, "report-rule-installer.log", in the log's folder: the one the
// build chose (RRI_LOG_DIRECTORY; the executable's own folder when it chose none), or the one a
// run sets from its settings.
//
// A message below minimum_log_level is dropped before any file or path is looked at. Any other
// message becomes one line, "<date-time text>,<level name>,<message>" and CR LF, appended to the
// log file with its own open, write and close; nothing is kept open or buffered between
// messages. The message is written as it is: commas and line breaks in it are not escaped.
// Before each line a log file larger than 1 MiB is moved to its ".old" name, and a new one made
// with its mode and group. Logging blocks on the file system. It never decides what a run does:
// a line that cannot be written is lost, not retried, and the first such loss is said on stderr
// ("The log cannot be written: <reason>"), once until the log takes a line again. Two threads that
// log at once are not kept apart.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace logging {

enum class LogLevel : std::uint8_t { kDebug, kInfo, kWarning, kError };

// Messages below this level are dropped. It is kError from the start, before any message can be
// logged; a run sets it from the client INI's [Logging] Level for as long as it lasts.
inline constinit LogLevel minimum_log_level = LogLevel::kError;

// Logs `message` at `level`; at Error the current ErrorEcho (logging/notice.h) sees it first. A
// level outside the four fails the assertion "Reached unexpected location in code" and writes
// nothing. A log file that cannot be opened, written, closed or rotated throws nothing: the line
// is lost, said on stderr as the header says.
void LogMessage(std::string_view message, LogLevel level);

// Logs base::Format(format, values) at `level`. The text is formatted first, so a format
// that does not fit its values throws EConvertError even when the message would be dropped.
void LogFormat(std::string_view format, std::initializer_list<std::string_view> values,
               LogLevel level);

// "Debug", "Info", "Warning" or "Error"; any other value throws EKVOUnexpectedState
// (logging/errors.h).
std::string_view LogLevelName(LogLevel level);

// The folder of the log file: the build's choice (RRI_LOG_DIRECTORY) until SetLogDirectory; ""
// for the executable's own folder.
const std::string& LogDirectory();
// Makes `folder` the log's folder for the rest of the process ("" keeps the build's choice): a
// failure reported after a run is logged where the run's lines went. Main thread only.
void SetLogDirectory(const std::string& folder);

// The log file of the running executable in LogDirectory(): see the overload below. Worked out
// anew on each call.
std::string LogFilePath();

// The log file of the executable at `executable_path` in `folder`: the executable's file name
// with its extension replaced by ".log", or ".log" appended when the name has none, in `folder`,
// or in the executable's own folder when `folder` is empty: /opt/tools/runner.bin gives
// /opt/tools/runner.log, or /var/log/tools/runner.log in /var/log/tools. A dot in a folder name
// is no extension.
std::string LogFilePath(std::string_view executable_path, std::string_view folder = "");

// Moves the file at `path` to `path` + ".old", replacing an older one, when it is larger than
// 1 MiB (1,048,576 bytes; a file of exactly that size stays), and makes a new empty file with
// the old one's mode and group in its place (as far as this process may give them), so that an
// administrators' group that could write the log still can. A failed move is not reported: the
// file stays where it is and takes the next lines.
void RotateLogFile(const std::string& path);

}  // namespace logging
