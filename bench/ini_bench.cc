// Reading a UTF-16 client INI full of code units that are no characters (lone surrogates), which
// each become U+FFFD: the time should grow with the file's size, not with its square.
//
//   ini_bench [megabytes...]          default: 1 2 4
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/ini_file.h"

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {1, 2, 4};
  for (size_t megabytes : sizes) {
    // [S] K=v, then lone surrogates (0xD800, little-endian) up to the size.
    std::string text("\xFF\xFE[\0S\0]\0\n\0K\0=\0v\0\n\0", 18);
    while (text.size() < (megabytes << 20)) text.append("\x00\xD8", 2);
    const auto start = std::chrono::steady_clock::now();
    const std::string value = os::ReadProfileStringFromText(text, "S", "K");
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("%zu MB of lone surrogates: %.1f ms, %.1f ms a megabyte (K=%s)\n", megabytes,
                took.count(), took.count() / static_cast<double>(megabytes), value.c_str());
  }
  return 0;
}
