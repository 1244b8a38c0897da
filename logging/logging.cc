#include "logging/logging.h"

#include <optional>
#include <utility>

#include "base/exceptions.h"
#include "base/format.h"
#include "logging/errors.h"
#include "logging/notice.h"
#include "os/date_time.h"
#include "os/error_output.h"
#include "os/file_system.h"
#include "os/path.h"
#include "os/process.h"

namespace logging {

namespace {

constexpr std::uint64_t kMaxLogFileSize = 1024 * 1024;

std::string& Directory() {
  static std::string directory = RRI_LOG_DIRECTORY;
  return directory;
}

// Whether the loss of a line has been said since the log last took one: a line on stderr for
// each lost message would bury what the run itself says.
bool loss_told = false;

void ReportUnwritableLog(std::string_view reason) {
  if (std::exchange(loss_told, true)) return;
  os::PrintError(base::Format("The log cannot be written: %s", {reason}));
}

}  // namespace

void LogMessage(std::string_view message, LogLevel level) {
  base::Assert(level <= LogLevel::kError, base::kUnexpectedLocation);
  if (level < minimum_log_level) return;
  // The echo sees the line before the file does, so it sees it also when the file cannot take it.
  if (level == LogLevel::kError) ShowNotice(message);
  const std::string line =
      base::Format("%s,%s,%s\r\n", {os::DateTimeTextNow(), LogLevelName(level), message});
  const std::string path = LogFilePath();
  try {
    RotateLogFile(path);
    os::AppendToFile(path, line);
    loss_told = false;
  } catch (const base::EInOutError& error) {
    ReportUnwritableLog(error.Message());
  }
}

void LogFormat(std::string_view format, std::initializer_list<std::string_view> values,
               LogLevel level) {
  LogMessage(base::Format(format, values), level);
}

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug:
      return "Debug";
    case LogLevel::kInfo:
      return "Info";
    case LogLevel::kWarning:
      return "Warning";
    case LogLevel::kError:
      return "Error";
  }
  throw EKVOUnexpectedState();
}

const std::string& LogDirectory() { return Directory(); }

void SetLogDirectory(const std::string& folder) {
  if (!folder.empty()) Directory() = folder;
}

std::string LogFilePath() { return LogFilePath(os::ExecutablePath(), LogDirectory()); }

std::string LogFilePath(std::string_view executable_path, std::string_view folder) {
  std::string path = os::WithExtension(executable_path, ".log");
  if (folder.empty()) return path;
  return os::JoinPath(folder, os::FileNameOf(path));
}

void RotateLogFile(const std::string& path) {
  // No file, or none that can be examined, is nothing to move.
  if (os::FileSize(path).value_or(0) <= kMaxLogFileSize) return;
  const std::optional<os::FileAccess> access = os::AccessOf(path);
  // The rename replaces an older ".old" file in the same step. When it fails, the file stays
  // and keeps growing; logging must not fail for want of a rotation.
  if (!os::RenameFile(path, path + ".old") || !access) return;
  // The next line would make the file anew with this process's umask and group: root's rotation
  // would lock the administrators' group out of a log it could write.
  os::CreateFileWithAccess(path, *access);
}

}  // namespace logging
