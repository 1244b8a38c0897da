// The rule elements of one document by key, so that a merge of many rules looks each one up
// without scanning the whole document again.
//
// The index holds the elements its document gives it, in document order, and is kept in step
// by that document, which reports every element it notes, places or removes. Keys are the exact
// texts of the practiceCode and ruleId attributes. An index of some keys only (those a merge will
// ask for) holds the elements of those keys and nothing else. One thread.
#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rules {

struct RuleElement;

class RuleIndex {
 public:
  // Keys as (practice code, rule id), each the attribute's text.
  using KeyList = std::vector<std::pair<std::string, std::string>>;

  // A key whose texts live elsewhere, and its hash, for sets and maps of keys.
  struct Key {
    std::string_view practice_code;
    std::string_view rule_id;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };

  // An index of every key; with `only`, of those keys alone, which `only` must outlive.
  explicit RuleIndex(const KeyList* only = nullptr);
  RuleIndex(RuleIndex&&) noexcept = default;
  RuleIndex& operator=(RuleIndex&&) noexcept = default;

  // Whether the index holds the elements of this key: every key, unless it was made for some.
  bool Covers(const Key& key) const { return !restricted_ || lists_.contains(key); }
  // The elements of `key`, in document order; empty when there is none or the key is not covered.
  std::span<RuleElement* const> Find(const Key& key) const;
  // The list of `key`'s elements, for the document to keep in document order; null when the
  // index does not cover the key. An index of every key copies a key it meets first.
  std::vector<RuleElement*>* ListOf(const Key& key);

 private:
  bool restricted_;
  std::deque<std::pair<std::string, std::string>>
      owned_keys_;  // where the keys point, unless `only`
  std::unordered_map<Key, std::vector<RuleElement*>, KeyHash> lists_;
};

}  // namespace rules
