// The attribute names of one element, for finding a duplicate in time that grows with the
// number of names, not its square.
#pragma once

#include <cstddef>
#include <cstdint>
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

  // Adds `name`, which is not empty; false when the set holds it already.
  bool Add(std::string_view name);

 private:
  struct Entry {
    uint32_t key;
    std::string_view name;
  };
  // Beyond this many names the 64 buckets are mostly full and stop sparing comparisons.
  static constexpr std::size_t kFewNames = 32;

  uint64_t buckets_ = 0;      // one bit for each of 64 buckets that a key of the set falls into
  std::vector<Entry> names_;  // reused from element to element
  std::unordered_set<std::string_view> many_;  // every name, once there are kFewNames
};

}  // namespace xml
