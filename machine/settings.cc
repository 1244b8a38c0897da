#include "machine/settings.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "base/exceptions.h"
#include "base/format.h"
#include "base/quote.h"
#include "base/str_to_int.h"
#include "machine/ini_file.h"
#include "os/file_system.h"
#include "os/process.h"

namespace machine {
namespace {

// One key of one section of an INI file.
struct Key {
  std::string_view section;
  std::string_view key;
};

constexpr Key kConnection{"SharedFiles", "Connection"};
constexpr Key kDirectory{"SharedFiles", "Directory"};
constexpr Key kLockTimeout{"SharedFiles", "LockTimeout"};
constexpr Key kNotifyCommand{"ReportEventHandler", "Command"};
constexpr Key kLogLevel{"Logging", "Level"};
constexpr Key kLogDirectory{"Logging", "Directory"};
constexpr Key kConfigIni{"Service", "ConfigIniFile"};
// The section of the configuration INI that holds the code of the machine's one practice.
constexpr std::string_view kCustomerSection = "Customer";
constexpr std::string_view kPracticeSectionPrefix = "Practice";
constexpr std::string_view kPracticeCodeKey = "Practice_Code";

constexpr int kMaxLockTimeoutSeconds = 24 * 3600;

// How messages name a setting: "[Section] Key".
std::string NameOf(Key key) { return base::Format("[%s] %s", {key.section, key.key}); }

std::string ValueOf(std::string_view text, Key key) {
  return ReadIniValue(text, key.section, key.key);
}

// Takes `value`, the text of [SharedFiles] LockTimeout, into `settings`, or the reason why it
// is no timeout: one message for every way of being wrong, naming what to fix and where. An
// empty text keeps the default.
void TakeLockTimeout(const std::string& value, Settings& settings) {
  if (value.empty()) return;
  std::optional<std::int32_t> seconds;
  try {
    seconds = base::StrToInt(value);
  } catch (const base::EConvertError&) {
    // Told below: the conversion's own message names neither the key nor the file.
  }
  if (!seconds || *seconds < 0 || *seconds > kMaxLockTimeoutSeconds) {
    settings.lock_timeout_error =
        base::Format("The %s of %s is no whole number of seconds from 0 to %s: %s",
                     {NameOf(kLockTimeout), settings.client_ini,
                      std::to_string(kMaxLockTimeoutSeconds), base::BoundedQuote(value)});
    return;
  }
  settings.lock_timeout = std::chrono::seconds(*seconds);
}

std::vector<std::string> ReadPracticeSections(std::string_view text) {
  std::vector<std::string> codes;
  for (int number = 1;; ++number) {
    const std::string section = std::string(kPracticeSectionPrefix) + std::to_string(number);
    std::string code = ReadIniValue(text, section, kPracticeCodeKey);
    if (code.empty()) return codes;
    codes.push_back(std::move(code));
  }
}

[[noreturn]] void ThrowPracticeCodeNotFound(const Settings& settings) {
  // The message names the client INI, also when the code was looked for in the file it names.
  const std::string client_ini_name =
      std::filesystem::path(settings.client_ini).filename().string();
  throw base::Exception(base::Format("Practice_Code not found in %s", {client_ini_name}));
}

}  // namespace

const char kNotifyCommandSetting[] = "[ReportEventHandler] Command";
const char kLogLevelSetting[] = "[Logging] Level";

std::string ClientIniPath() {
  // windir is how the event system's other clients name the folder; a Linux machine without it
  // keeps its configuration where Linux keeps configuration.
  std::string folder = os::EnvironmentVariable("windir").value_or("");
  if (folder.empty()) folder = kDefaultClientIniFolder;
  return folder + "/" + kClientIniName;
}

std::string LockHolderName() {
  // ComputerName is a Windows variable and normally unset here. An empty holder would read as a
  // free lock to everyone, so the host name stands in for it.
  std::optional<std::string> name = os::EnvironmentVariable("ComputerName");
  if (name && !name->empty()) return *name;
  return os::HostName();
}

Settings ReadSettings(const std::string& client_ini) {
  const std::string text = ReadIniText(client_ini);
  Settings settings;
  settings.client_ini = client_ini;
  settings.store.connection = ValueOf(text, kConnection);
  settings.store.connection_name = NameOf(kConnection);
  settings.store.directory = ValueOf(text, kDirectory);
  settings.lock_holder = LockHolderName();
  TakeLockTimeout(ValueOf(text, kLockTimeout), settings);
  settings.notify_command = ValueOf(text, kNotifyCommand);
  settings.log_level = ValueOf(text, kLogLevel);
  settings.log_directory = ValueOf(text, kLogDirectory);
  settings.config_ini = ValueOf(text, kConfigIni);
  settings.practice_codes = ReadPracticeSections(text);
  return settings;
}

std::vector<std::string> ReadPracticeCodes(const Settings& settings, bool every_practice) {
  RequireFile(settings.client_ini);
  if (!settings.config_ini.empty()) {
    RequireFile(settings.config_ini);
    std::string code =
        ReadIniValue(ReadIniText(settings.config_ini), kCustomerSection, kPracticeCodeKey);
    if (!code.empty()) return {std::move(code)};
    if (every_practice) return {};
    ThrowPracticeCodeNotFound(settings);
  }
  if (every_practice) return settings.practice_codes;
  if (settings.practice_codes.empty()) ThrowPracticeCodeNotFound(settings);
  return {settings.practice_codes.front()};
}

void RequireFile(const std::string& path) {
  // What is there but cannot be read is not missing: the system says why.
  if (std::optional<std::string> why = os::WhyUnreadable(path)) {
    throw base::Exception(base::Format("Cannot read \"%s\": %s", {path, *why}));
  }
  if (os::FileExists(path)) return;
  std::string message = base::Format("File not found: %s", {path});
  // Something other than a file is there: the message says what.
  if (std::optional<std::string> kind = os::NonRegularFileKind(path)) {
    message += ": " + *kind + ", not a regular file";
  }
  throw base::Exception(message);
}

}  // namespace machine
