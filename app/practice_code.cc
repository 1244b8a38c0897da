#include "app/practice_code.h"

#include <filesystem>
#include <optional>

#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/ini_file.h"

namespace app {

void RequireFile(const std::string& path) {
  if (platform::FileExists(path)) return;
  std::string message = platform::Format("File not found: %s", {path});
  // Something other than a file is there: the message says what.
  if (std::optional<std::string> kind = platform::NonRegularFileKind(path)) {
    message += ": " + *kind + ", not a regular file";
  }
  throw platform::Exception(message);
}

std::string ConfigurationIniPath(const std::string& client_ini) {
  return platform::ReadProfileString(client_ini, "Service", "ConfigIniFile");
}

std::string ReadPracticeCode(std::int32_t number, bool required) {
  const std::string client_ini = platform::ClientIniPath();
  RequireFile(client_ini);
  const std::string config_ini = ConfigurationIniPath(client_ini);
  const bool one_practice = !config_ini.empty();
  const std::string& lookup_file = one_practice ? config_ini : client_ini;
  const std::string section = one_practice ? "Customer" : "Practice" + std::to_string(number);
  RequireFile(lookup_file);

  std::string code = platform::ReadProfileString(lookup_file, section, "Practice_Code");
  if (!code.empty() || !required) return code;
  // The message names the client INI, also when the code was looked for in the file it names.
  const std::string client_ini_name = std::filesystem::path(client_ini).filename().string();
  throw platform::Exception(platform::Format("Practice_Code not found in %s", {client_ini_name}));
}

}  // namespace app
