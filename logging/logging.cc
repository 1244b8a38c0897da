#include "logging/logging.h"

#include <filesystem>

#include "base/exceptions.h"
#include "base/format.h"
#include "logging/errors.h"
#include "logging/notice.h"
#include "os/date_time.h"
#include "os/file_system.h"
#include "os/process.h"

namespace logging {

namespace {

constexpr std::uint64_t kMaxLogFileSize = 1024 * 1024;

}  // namespace

void LogMessage(std::string_view message, LogLevel level) {
  base::Assert(level <= LogLevel::Error, base::kUnexpectedLocation);
  if (level < MinimumLogLevel) return;
  // The echo sees the line before the file does, so it sees it also when the file cannot take it.
  if (level == LogLevel::Error) ShowNotice(message);
  std::string path = LogFilePath();
  RotateLogFile(path);
  os::AppendToFile(
      path, base::Format("%s,%s,%s\r\n", {os::DateTimeTextNow(), LogLevelName(level), message}));
}

void LogFormat(std::string_view format, std::initializer_list<std::string_view> values,
               LogLevel level) {
  LogMessage(base::Format(format, values), level);
}

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "Debug";
    case LogLevel::Info:
      return "Info";
    case LogLevel::Warning:
      return "Warning";
    case LogLevel::Error:
      return "Error";
  }
  throw EKVOUnexpectedState();
}

std::string LogFilePath() { return LogFilePath(os::ExecutablePath()); }

std::string LogFilePath(std::string_view executable_path) {
  return std::filesystem::path(executable_path).replace_extension(".log").string();
}

void RotateLogFile(const std::string& path) {
  // No file, or none that can be examined, is nothing to move.
  if (os::FileSize(path).value_or(0) <= kMaxLogFileSize) return;
  // The rename replaces an older ".old" file in the same step. When it fails, the file stays
  // and keeps growing; logging must not fail for want of a rotation.
  os::RenameFile(path, path + ".old");
}

}  // namespace logging
