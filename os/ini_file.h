// Reading one value of an INI file by the profile-string rules: what a read of one key of one
// section with an empty default gives.
//
// The file is read anew on every call, unless an IniFileSnapshot lives: then each file is read
// once, at its first use, and its values come from that reading for as long as the snapshot
// lives. Files are never written. A missing file, a missing section and a missing key all give
// "". A file that is there but cannot be read (no permission, a folder, a FIFO, a device, larger
// than 1 GiB) throws EInOutError saying why. Never throws for the file's content.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace os {

// The value of `key` in the first section named `section` of the INI file at `path`.
std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key);

// The same over INI text already in memory (the bytes of a file).
std::string ReadProfileStringFromText(std::string_view text, std::string_view section,
                                      std::string_view key);

// Makes every INI file be read once while it lives, so that a run whose steps each ask for a
// value reads the client INI once. One at a time (creating a second fails an assertion), on one
// thread; files read while it lives are held in memory until it goes.
class IniFileSnapshot {
 public:
  IniFileSnapshot();
  IniFileSnapshot(const IniFileSnapshot&) = delete;
  IniFileSnapshot& operator=(const IniFileSnapshot&) = delete;
  ~IniFileSnapshot();

  // The text of the file at `path` as INI reading sees it (decoded, without byte-order mark),
  // read now when this snapshot has not read it yet.
  const std::string& Text(const std::string& path);

 private:
  std::map<std::string, std::string, std::less<>> texts_;
};

}  // namespace os
