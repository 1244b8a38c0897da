// Reading a UTF-16 client INI full of code units that are no characters (lone surrogates), which
// each become U+FFFD: the time should grow with the file's size, not with its square. The file is
// written to a scratch folder first and read as a run reads it, from the disk.
//
//   ini_bench [megabytes...]          default: 1 2 4
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "machine/ini_file.h"
#include "os/file_system.h"
#include "testkit/temp_dir.h"
#include "testkit/text.h"
#include "timing.h"

int main(int argc, char** argv) try {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {1, 2, 4};
  const testkit::TempDir dir;
  const std::string path = dir.File("ORVClient.INI");
  for (size_t megabytes : sizes) {
    // [S] K=v, then lone surrogates (0xD800, little-endian) up to the size.
    std::string text = testkit::Utf16WithMark(u"[S]\nK=v\n", true);
    const std::string lone_surrogate = testkit::Utf16(u"\xD800", true);
    while (text.size() < (megabytes << 20)) text += lone_surrogate;
    os::WriteFile(path, text);
    std::string value;
    const double ms = bench::MillisecondsOf(
        [&] { value = machine::ReadIniValue(machine::ReadIniText(path), "S", "K"); });
    std::printf("%zu MB of lone surrogates: %.1f ms, %.1f ms a megabyte (K=%s)\n", megabytes, ms,
                ms / static_cast<double>(megabytes), value.c_str());
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "ini_bench: %s\n", e.what());
  return 1;
}
