/*
 * Collects small pieces in one reused string and passes large ones straight through.
 */
#include "gathered_writes.h"

#include <cstddef>
#include <string>

namespace os {

void WriteGathered(const TextSource& source, const std::function<void(std::string_view)>& write) {
  constexpr std::size_t kGathered = std::size_t{1} << 20;
  std::string gathered;
  auto flush = [&] {
    if (!gathered.empty()) write(gathered);
    gathered.clear();
  };
  source([&](std::string_view piece) {
    // A piece of a megabyte or more overflows any gathered text, so that earlier text goes out
    // first.
    if (gathered.size() + piece.size() > kGathered) flush();
    if (piece.size() >= kGathered) {
      write(piece);
    } else {
      if (gathered.capacity() < kGathered) gathered.reserve(kGathered);
      gathered.append(piece);
    }
  });
  flush();
}

}  // namespace os
