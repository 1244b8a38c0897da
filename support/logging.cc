/*
 * Appends lines to a log file named after the executable and passes errors to an echo function
 * when one is installed. LogFormat feeds LogMessage, which filters by level, echoes, rotates and
 * then appends. The echo is one process-wide function, used without a lock by ErrorEcho,
 * ShowNotice and LogMessage.
 */
#include "support/logging.h"

#include <filesystem>
#include <utility>

#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/process.h"
#include "support/exceptions.h"

namespace support {

namespace {

constexpr std::uint64_t kMaxLogFileSize = 1024 * 1024;

// The function of the newest ErrorEcho; empty when there is none.
std::function<void(std::string_view)>& CurrentEcho() {
  static std::function<void(std::string_view)> echo;
  return echo;
}

}  // namespace

// Keeps the function it displaces, and the destructor puts that one back, so nested echoes must
// end in the reverse order of their making.
ErrorEcho::ErrorEcho(std::function<void(std::string_view message)> echo)
    : previous_(std::exchange(CurrentEcho(), std::move(echo))) {}

ErrorEcho::~ErrorEcho() { CurrentEcho() = std::move(previous_); }

void ShowNotice(std::string_view message) noexcept {
  if (CurrentEcho()) CurrentEcho()(message);
}

void LogMessage(std::string_view message, TLogLevel level) {
  platform::Assert(level <= TLogLevel::Error, platform::kUnexpectedLocation);
  if (level < MinimumLogLevel) return;
  // Comes before the file work, so an error is still shown when the append below throws.
  if (level == TLogLevel::Error && CurrentEcho()) CurrentEcho()(message);
  std::string path = LogFilePath();
  RotateLogFile(path);
  platform::AppendToFile(path, platform::Format("%s,%s,%s\r\n", {platform::DateTimeTextNow(),
                                                                 LogLevelName(level), message}));
}

void LogFormat(std::string_view format, std::initializer_list<std::string_view> values,
               TLogLevel level) {
  LogMessage(platform::Format(format, values), level);
}

std::string_view LogLevelName(TLogLevel level) {
  switch (level) {
    case TLogLevel::Debug:
      return "Debug";
    case TLogLevel::Info:
      return "Info";
    case TLogLevel::Warning:
      return "Warning";
    case TLogLevel::Error:
      return "Error";
  }
  throw EKVOUnexpectedState();
}

std::string LogFilePath() { return LogFilePath(platform::ExecutablePath()); }

std::string LogFilePath(std::string_view executable_path) {
  return std::filesystem::path(executable_path).replace_extension(".log").string();
}

void RotateLogFile(const std::string& path) {
  // Tested before the append, so a file of exactly 1048576 bytes takes one more line and is
  // renamed at the next call.
  if (GetFileSize64(path) <= kMaxLogFileSize) return;
  // The rename replaces an older ".old" file in the same step. When it fails, the file stays
  // and keeps growing; logging must not fail for want of a rotation.
  platform::RenameFile(path, path + ".old");
}

std::uint64_t GetFileSize64(const std::string& path) {
  // A size that cannot be had counts as 0, which keeps RotateLogFile from renaming a missing file.
  return platform::FileSize(path).value_or(0);
}

bool IsNotEmpty(std::string_view text) { return !text.empty(); }

}  // namespace support
