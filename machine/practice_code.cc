#include "machine/practice_code.h"

#include <filesystem>
#include <optional>

#include "base/exceptions.h"
#include "base/format.h"
#include "machine/client_ini.h"
#include "os/file_system.h"
#include "os/ini_file.h"

namespace machine {

void RequireFile(const std::string& path) {
  if (os::FileExists(path)) return;
  std::string message = base::Format("File not found: %s", {path});
  // Something other than a file is there: the message says what.
  if (std::optional<std::string> kind = os::NonRegularFileKind(path)) {
    message += ": " + *kind + ", not a regular file";
  }
  throw base::Exception(message);
}

std::string ConfigurationIniPath(const std::string& client_ini) {
  return os::ReadProfileString(client_ini, "Service", "ConfigIniFile");
}

std::string ReadPracticeCode(std::int32_t number, bool required) {
  const std::string client_ini = machine::ClientIniPath();
  RequireFile(client_ini);
  const std::string config_ini = ConfigurationIniPath(client_ini);
  const bool one_practice = !config_ini.empty();
  const std::string& lookup_file = one_practice ? config_ini : client_ini;
  const std::string section = one_practice ? "Customer" : "Practice" + std::to_string(number);
  RequireFile(lookup_file);

  std::string code = os::ReadProfileString(lookup_file, section, "Practice_Code");
  if (!code.empty() || !required) return code;
  // The message names the client INI, also when the code was looked for in the file it names.
  const std::string client_ini_name = std::filesystem::path(client_ini).filename().string();
  throw base::Exception(base::Format("Practice_Code not found in %s", {client_ini_name}));
}

}  // namespace machine
