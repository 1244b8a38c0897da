/*
 * Maps each key to a list of elements that the document fills and keeps ordered. Map keys are only
 * views, so their texts must stay put.
 */
#include "rules/rule_index.h"

#include <algorithm>
#include <functional>

namespace rules {

RuleIndex::RuleIndex(const KeyList* only) : restricted_(only != nullptr) {
  if (!restricted_) return;
  lists_.reserve(only->size());
  // Each listed key gets an empty list at once, so it counts as covered even without elements;
  // duplicates share one.
  for (const auto& [practice_code, rule_id] : *only) lists_.try_emplace({practice_code, rule_id});
}

std::span<RuleElement* const> RuleIndex::Find(const Key& key) const {
  const auto found = lists_.find(key);
  if (found == lists_.end()) return {};
  return found->second;
}

std::vector<RuleElement*>* RuleIndex::ListOf(const Key& key) {
  if (auto found = lists_.find(key); found != lists_.end()) return &found->second;
  if (restricted_) return nullptr;
  // The map must view this copy, as the caller's text may go; a growing deque does not move it.
  const auto& [practice_code, rule_id] =
      owned_keys_.emplace_back(std::string(key.practice_code), std::string(key.rule_id));
  return &lists_[Key{practice_code, rule_id}];
}

std::size_t RuleIndex::KeyHash::operator()(const Key& key) const noexcept {
  const std::size_t h = std::hash<std::string_view>()(key.rule_id);
  return h ^ (std::hash<std::string_view>()(key.practice_code) + 0x9E3779B97F4A7C15ull + (h << 6) +
              (h >> 2));
}

}  // namespace rules
