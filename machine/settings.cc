#include "machine/settings.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "base/exceptions.h"
#include "base/format.h"
#include "base/quote.h"
#include "base/str_to_int.h"
#include "machine/ini_file.h"
#include "os/file_system.h"
#include "os/path.h"
#include "os/places.h"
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

std::string PracticeSectionName(int number) {
  return std::string(kPracticeSectionPrefix) + std::to_string(number);
}

std::vector<std::string> ReadPracticeSections(std::string_view text) {
  std::vector<std::string> codes;
  for (int number = 1;; ++number) {
    std::string code = ReadIniValue(text, PracticeSectionName(number), kPracticeCodeKey);
    if (code.empty()) return codes;
    codes.push_back(std::move(code));
  }
}

// The number of the first practice section without a code, where the walk stops.
int GapNumber(const std::vector<std::string>& practice_codes) {
  return static_cast<int>(practice_codes.size()) + 1;
}

// The practice number of the section `name`, as the walk names its sections ("Practice" in any
// letter case, then the number in decimal without leading zeros); nullopt for any other name.
std::optional<int> PracticeNumberOf(std::string_view name) {
  // More digits than this are a number that no walk reaches.
  constexpr std::size_t kMaxDigits = 9;
  const std::size_t prefix = kPracticeSectionPrefix.size();
  if (name.size() <= prefix || name.size() > prefix + kMaxDigits ||
      !base::EqualsIgnoringAsciiCase(name.substr(0, prefix), kPracticeSectionPrefix)) {
    return std::nullopt;
  }
  const std::string_view digits = name.substr(prefix);
  if (digits.front() == '0') return std::nullopt;
  int number = 0;
  for (char digit : digits) {
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + (digit - '0');
  }
  return number;
}

// The practice sections of `text` with a code and a number above `gap`, the first number without
// a code, by number.
std::vector<PracticeSection> ReadPracticesBehindGap(std::string_view text, int gap) {
  std::set<int> numbers;
  for (const std::string& name : ReadIniSectionNames(text)) {
    std::optional<int> number = PracticeNumberOf(name);
    if (number && *number > gap) numbers.insert(*number);
  }
  std::vector<PracticeSection> behind;
  for (int number : numbers) {
    std::string code = ReadIniValue(text, PracticeSectionName(number), kPracticeCodeKey);
    if (!code.empty()) behind.push_back({number, std::move(code)});
  }
  return behind;
}

// A walk of every practice that would install none.
[[noreturn]] void ThrowNoPracticeToInstall(const std::string& ini, std::string_view section) {
  throw base::Exception(base::Format("No practice to install: %s has no %s",
                                     {ini, NameOf({section, kPracticeCodeKey})}));
}

[[noreturn]] void ThrowPracticeCodeNotFound(const Settings& settings) {
  // The message names the client INI, also when the code was looked for in the file it names.
  const std::string client_ini_name(os::FileNameOf(settings.client_ini));
  throw base::Exception(base::Format("Practice_Code not found in %s", {client_ini_name}));
}

}  // namespace

const char kNotifyCommandSetting[] = "[ReportEventHandler] Command";
const char kLogLevelSetting[] = "[Logging] Level";

std::string ClientIniPath() {
  // windir is how the event system's other clients name the folder; a Linux machine without it
  // keeps its configuration where Linux keeps configuration.
  std::string folder = os::EnvironmentVariable("windir").value_or("");
  if (folder.empty()) folder = os::DefaultClientIniFolder();
  return os::JoinPath(folder, kClientIniName);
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
  settings.practices_behind_gap = ReadPracticesBehindGap(text, GapNumber(settings.practice_codes));
  return settings;
}

std::vector<std::string> ReadPracticeCodes(const Settings& settings, bool every_practice) {
  RequireFile(settings.client_ini);
  if (!settings.config_ini.empty()) {
    RequireFile(settings.config_ini);
    std::string code =
        ReadIniValue(ReadIniText(settings.config_ini), kCustomerSection, kPracticeCodeKey);
    if (!code.empty()) return {std::move(code)};
    if (every_practice) ThrowNoPracticeToInstall(settings.config_ini, kCustomerSection);
    ThrowPracticeCodeNotFound(settings);
  }
  if (settings.practice_codes.empty()) {
    if (every_practice) ThrowNoPracticeToInstall(settings.client_ini, PracticeSectionName(1));
    ThrowPracticeCodeNotFound(settings);
  }
  if (every_practice) return settings.practice_codes;
  return {settings.practice_codes.front()};
}

std::string PracticeBehindGapMessage(const Settings& settings, const PracticeSection& practice) {
  return base::Format(
      "[%s] %s=%s of %s is not installed: the practices are read from [%s] up to the first "
      "number without a code ([%s])",
      {PracticeSectionName(practice.number), kPracticeCodeKey, base::BoundedQuote(practice.code),
       settings.client_ini, PracticeSectionName(1),
       PracticeSectionName(GapNumber(settings.practice_codes))});
}

void RequireFile(const std::string& path) {
  // What is there but cannot be read is not missing: the system says why.
  if (std::optional<std::string> why = os::WhyUnreadable(path)) {
    throw base::Exception(base::Format("Cannot read %s: %s", {base::QuotedPath(path), *why}));
  }
  if (os::FileExists(path)) return;
  std::string message = base::Format("File not found: %s", {base::BoundedQuote(path)});
  // Something other than a file is there: the message says what.
  if (std::optional<std::string> kind = os::NonRegularFileKind(path)) {
    message += ": " + *kind + ", not a regular file";
  }
  throw base::Exception(message);
}

}  // namespace machine
