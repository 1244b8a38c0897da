// The stored rules of one document by key, so that a merge of many rules looks each one up
// without walking the whole document.
//
// A RuleIndex is built from a document's tree in one pass and then kept in step by the caller,
// which reports every element it places or removes. It finds exactly what the XPath
//   //rule[@ruleId = $ruleId and @practiceCode = $practiceCode]
// finds: elements named exactly "rule" at any depth (the root included), compared by the exact
// text of both attributes; an element that lacks either attribute is never found. Matches come
// in document order.
//
// The index holds node handles, not the nodes: it stays valid while the document is edited
// only through the calls below, and must be built anew after the document is loaded again.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <pugixml.hpp>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace rules {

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

  // Every rule element of the tree under `document` (a document or any node), in document order;
  // with `only`, just the elements of those keys, which `only` must outlive (an index of the
  // keys a merge will ask for is quicker to build than one of a whole large document).
  explicit RuleIndex(pugi::xml_node document, const KeyList* only = nullptr);
  // An index that holds no element yet, of every key or of those of `only` as above, for the
  // caller to fill with Add in document order: while a document loads, say.
  explicit RuleIndex(const KeyList* only);
  RuleIndex(const RuleIndex&) = delete;
  RuleIndex& operator=(const RuleIndex&) = delete;

  // Whether the index holds the elements of this key: every key, unless it was built for some.
  bool Covers(std::string_view practice_code, std::string_view rule_id) const;
  // The elements whose practiceCode is `practice_code` and whose ruleId is `rule_id` (the
  // attribute's exact text), in document order; empty when there is none, or when the index
  // does not cover the key. The span is valid until the index changes.
  std::span<const pugi::xml_node> Find(std::string_view practice_code,
                                       std::string_view rule_id) const;

  // What Find would give on an index of the tree under `document`, found by one walk without
  // building the index: for a single lookup.
  static std::vector<pugi::xml_node> Scan(pugi::xml_node document, std::string_view practice_code,
                                          std::string_view rule_id);

  // `element` comes after every element added so far, in document order: the index holds it when
  // it is a rule element of a key the index covers. Each element is added once.
  void Add(pugi::xml_node element);

  // `element` is about to leave the document with all it holds: none of the rule elements of
  // its subtree is found any more.
  void Forget(pugi::xml_node element);
  // `element`, which has no rule element below it, has been placed in the document.
  void Placed(pugi::xml_node element);

 private:
  // One list of elements a key; nearly every key has one. The keys in the map point into the
  // attributes of the first element of their list, which the index re-points when that element
  // leaves; a lookup's point into the caller's texts. The blocks come from `memory_`, which
  // hands them out in order and frees them all with the index.
  using Map = std::pmr::unordered_map<Key, std::pmr::vector<pugi::xml_node>, KeyHash>;

  // The key of `element` when it is a rule element with both attributes.
  static bool KeyOf(pugi::xml_node element, Key& key);
  // Drops `element` from the list of `entry`.
  void Drop(Map::iterator entry, pugi::xml_node element);
  // Makes the key of `entry` point into the first element of its list.
  void PointKeyAtFirst(Map::iterator entry);

  std::pmr::monotonic_buffer_resource memory_;
  Map elements_{&memory_};
  bool restricted_ = false;  // built for some keys only: those of `wanted_`
  std::pmr::unordered_set<Key, KeyHash> wanted_{&memory_};
};

}  // namespace rules
