/*
 * Locates the client INI under the folder that windir names and creates the shared file service
 * from its settings.
 */
#include "machine/client_ini.h"

#include "base/format.h"
#include "os/process.h"
#include "store/shared_file_service.h"

namespace machine {

std::string ClientIniPath() {
  return base::Format("%s/%s", {os::EnvironmentVariable("windir").value_or(""), "ORVClient.INI"});
}

std::unique_ptr<os::ComObject> CreateSharedFileService() {
  return store::CreateSharedFileServiceFromIni(ClientIniPath());
}

}  // namespace machine
