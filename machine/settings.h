// The machine's settings: what its client INI says, read once per run into a value that the run
// passes down, each part getting what it needs.
//
// The client INI is "ORVClient.INI" in the folder that the environment variable "windir" names,
// or in /etc/tessaly (ClientIniPath). It either lists the machine's practices itself, one section
// [Practice<n>] each with the key Practice_Code, or names in [Service] ConfigIniFile another INI
// file whose [Customer] section holds the code of the machine's one practice. [SharedFiles]
// chooses the store and the lock's timeout, [ReportEventHandler] Command the program told of
// each run, [Logging] Level the log's minimum level and [Logging] Directory its folder; the
// lock's holder name comes from the environment. Files are read as machine/ini_file.h says and
// never written; reads block only for the file system.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "store/store_settings.h"

namespace machine {

// A [Practice<n>] section of the client INI and its code.
struct PracticeSection {
  int number = 0;
  std::string code = {};

  bool operator==(const PracticeSection&) const = default;
};

// The lock's timeout when the client INI gives none.
inline constexpr std::chrono::seconds kDefaultLockTimeout{600};

struct Settings {
  // The client INI's path, as ClientIniPath() gave it.
  std::string client_ini = {};
  // [SharedFiles] Connection or Directory.
  store::StoreSettings store = {};
  // The name this computer writes into the lock file (LockHolderName).
  std::string lock_holder = {};
  // [SharedFiles] LockTimeout: how long a holder at work is waited for (kDefaultLockTimeout when
  // not set). When the value is no whole number of seconds from 0 to 86400, `lock_timeout_error`
  // says so (an EConvertError's message naming the key, the file and the value, whatever is wrong
  // with it), the timeout stays the default, and only a run that has to wait for a holder fails
  // with it.
  std::chrono::seconds lock_timeout = kDefaultLockTimeout;
  std::string lock_timeout_error = {};
  // [ReportEventHandler] Command; "" when not set.
  std::string notify_command = {};
  // [Logging] Level as written (any letter case); "" when not set.
  std::string log_level = {};
  // [Logging] Directory: the log file's folder; "" when not set (the build's choice stands).
  std::string log_directory = {};
  // [Service] ConfigIniFile as written; "" when not set. A relative path is taken from the
  // working folder.
  std::string config_ini = {};
  // [Practice1] Practice_Code, [Practice2] ..., up to the first number without a code; the
  // numbers behind that gap are never read.
  std::vector<std::string> practice_codes = {};
  // The [Practice<n>] sections behind that gap that have a code, by number (written without
  // leading zeros, as the walk would name it): the walk never reaches them, and whoever runs it
  // should hear so (PracticeBehindGapMessage).
  std::vector<PracticeSection> practices_behind_gap = {};
};

// The client INI's name.
inline constexpr char kClientIniName[] = "ORVClient.INI";

// The client INI's path: "ORVClient.INI" in the folder that the environment variable "windir"
// names; in the platform's own folder (os::DefaultClientIniFolder: /etc/tessaly on Linux) when
// windir is unset or empty. Reads nothing.
std::string ClientIniPath();

// The name this computer writes into the lock file: the environment variable ComputerName when
// it is set and not empty, else the host name. Never empty, since an empty name would read as a
// free lock to every other installer.
std::string LockHolderName();

// Reads the client INI at `client_ini` once, and the lock's holder name (LockHolderName). A missing
// file reads as one without keys. Throws base::EInOutError when something is there that cannot be
// read (no permission, a folder, a FIFO, a device, larger than 1 GiB), saying why.
Settings ReadSettings(const std::string& client_ini);

// The codes of the practices to install, never none. When the client INI names a configuration
// INI (config_ini), that file is read now and its one code is the machine's only one. Otherwise
// the codes are those of `settings` (practice_codes): with `every_practice` all of them, without
// it that of practice 1. Throws base::Exception "File not found: <path>" when the client INI or
// the configuration INI it names is no file; without `every_practice`, "Practice_Code not found
// in ORVClient.INI" when the code is missing, whichever file was searched; with it, "No practice
// to install: <path> has no [Practice1] Practice_Code" (or "[Customer] Practice_Code", naming the
// configuration INI), so that a run that would install nothing does not pass for done; and
// base::EInOutError when the configuration INI cannot be read.
std::vector<std::string> ReadPracticeCodes(const Settings& settings, bool every_practice);

// What to say of `practice`, one of the settings' practices_behind_gap: "[Practice4]
// Practice_Code=HARBOUR of <client INI> is not installed: the practices are read from [Practice1]
// up to the first number without a code ([Practice3])".
std::string PracticeBehindGapMessage(const Settings& settings, const PracticeSection& practice);

// How messages name the setting of the report event handler's program, and that of the log's
// level.
extern const char kNotifyCommandSetting[];
extern const char kLogLevelSetting[];

// Throws base::Exception "File not found: <path>" unless a file (not a folder) is there; when
// something else is there, the message says what: "File not found: <path>: a FIFO, not a
// regular file". What is there but cannot be read throws `Cannot read "<path>": <why>`, the
// why as os::WhyUnreadable gives it: `Permission denied (on "/home/alice")`.
void RequireFile(const std::string& path);

}  // namespace machine
