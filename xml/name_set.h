// The attribute names of one element, for finding a duplicate in time that grows with the
// number of names, not its square.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace xml {

// A name's key is its first four bytes; while the element has few attributes, only names with
// equal keys are compared in full (names in rule documents mostly differ within their first four
// bytes). Past a few dozen names, which only a generated or hostile document has, every name
// goes into a hash set instead. The names are not copied: they must outlive the set's use.
class NameSet {
 public:
  void Clear() {
    buckets_ = 0;
    names_.clear();
    many_.clear();
  }

  // Adds `name`, which is not empty; false when the set holds it already. Inline: it is called
  // for every attribute of a document.
  bool Add(std::string_view name) {
    if (!many_.empty()) return many_.insert(name).second;
    const uint32_t key = KeyOf(name);
    const uint64_t bucket = uint64_t{1} << ((key * 0x9E3779B1u) >> 26);
    if ((buckets_ & bucket) != 0 && Holds(key, name)) return false;
    buckets_ |= bucket;
    names_.push_back({key, name});
    if (names_.size() == kFewNames) CountMany();
    return true;
  }

 private:
  struct Entry {
    uint32_t key;
    std::string_view name;
  };
  static uint32_t KeyOf(std::string_view name) {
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
  bool Holds(uint32_t key, std::string_view name) const;
  void CountMany();

  // Beyond this many names the 64 buckets are mostly full and stop sparing comparisons.
  static constexpr std::size_t kFewNames = 32;

  uint64_t buckets_ = 0;      // one bit for each of 64 buckets that a key of the set falls into
  std::vector<Entry> names_;  // reused from element to element
  std::unordered_set<std::string_view> many_;  // every name, once there are kFewNames
};

}  // namespace xml
