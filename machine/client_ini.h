// The machine's client INI, which says where this machine's shared store lies, which practices
// it serves and how much the installer logs.
#pragma once

#include <memory>
#include <string>

#include "os/com_object.h"

namespace machine {

// The client INI's path: the environment variable "windir", a slash, "ORVClient.INI". With
// windir unset the path begins with the slash. Reads nothing.
std::string ClientIniPath();

// The built-in shared file service: the store that the client INI's [SharedFiles] section
// chooses (a folder of files by default), as store::CreateSharedFileServiceFromIni says.
// Registered under store::kSharedFileServiceClassId.
std::unique_ptr<os::ComObject> CreateSharedFileService();

}  // namespace machine
