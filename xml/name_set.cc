#include "name_set.h"

#include <cstring>

namespace xml {
namespace {

uint32_t KeyOf(std::string_view name) {
  uint32_t key = 0;
  if (name.size() >= 4) {
    std::memcpy(&key, name.data(), 4);
    return key;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    key |= static_cast<uint32_t>(static_cast<unsigned char>(name[i])) << (8 * i);
  }
  return key;
}

}  // namespace

bool NameSet::Add(std::string_view name) {
  if (!many_.empty()) return many_.insert(name).second;
  const uint32_t key = KeyOf(name);
  const uint64_t bucket = uint64_t{1} << ((key * 0x9E3779B1u) >> 26);
  if (buckets_ & bucket) {
    for (const Entry& held : names_) {
      if (held.key == key && held.name == name) return false;
    }
  }
  buckets_ |= bucket;
  names_.push_back({key, name});
  if (names_.size() == kFewNames) {
    many_.reserve(4 * kFewNames);
    for (const Entry& held : names_) many_.insert(held.name);
  }
  return true;
}

}  // namespace xml
