/*
 * The slower paths of NameSet: comparing names once a bucket is shared, and the change to hashing.
 */
#include "name_set.h"

namespace xml {

bool NameSet::Holds(uint32_t key, std::string_view name) const {
  for (const Entry& held : names_) {
    if (held.key == key && held.name == name) return true;
  }
  return false;
}

void NameSet::CountMany() {
  many_.reserve(4 * kFewNames);
  for (const Entry& held : names_) many_.insert(held.name);
}

}  // namespace xml
