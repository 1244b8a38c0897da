// A fresh folder, removed with all it holds when the object goes: for tests that need real
// files, and for benchmarks, which make theirs on the disk that they measure.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "os/path.h"

namespace testkit {

class TempDir {
 public:
  // A new folder "<prefix>.XXXXXX" in `parent`, or in the system's temporary folder when
  // `parent` is empty. Throws std::runtime_error when it cannot be made.
  explicit TempDir(const std::string& parent = "", const std::string& prefix = "rri_test") {
    const std::filesystem::path folder =
        parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
    // Tries names until one is new, as mkdtemp does: the folder is this object's alone, and only
    // its owner may enter it (where the platform has such bits).
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = prefix + ".";
      for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
      std::error_code error;
      if (std::filesystem::create_directory(folder / name, error)) {
        path_ = folder / name;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
        return;
      }
      if (error) break;
    }
    throw std::runtime_error("cannot make a folder in " + folder.string());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder, as UTF-8 text (joined as the program joins paths, not
  // by std::filesystem, whose narrow text on Windows is the ANSI code page's).
  std::string File(const std::string& name) const { return os::JoinPath(path_.string(), name); }

 private:
  std::filesystem::path path_;
};

}  // namespace testkit
