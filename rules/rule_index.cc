#include "rules/rule_index.h"

#include <cstring>
#include <functional>
#include <iterator>
#include <utility>

#include "os/large_memory.h"
#include "rules/report_rule.h"

namespace rules {

namespace {

constexpr char kRuleIdAttribute[] = "ruleId";
constexpr char kPracticeCodeAttribute[] = "practiceCode";

// Calls `visit` for `top` and every element below it, in document order, without recursion:
// a stored document may nest elements deeper than the stack would allow.
template <typename Visit>
void ForEachElement(pugi::xml_node top, Visit visit) {
  pugi::xml_node node = top;
  while (node) {
    if (node.type() == pugi::node_element) visit(node);
    if (pugi::xml_node child = node.first_child()) {
      node = child;
      continue;
    }
    while (node && node != top && !node.next_sibling()) node = node.parent();
    if (!node || node == top) return;
    node = node.next_sibling();
  }
}

}  // namespace

RuleIndex::RuleIndex(const KeyList* only)
    : memory_(std::size_t{1} << 20, os::LargeMemoryResource()), restricted_(only != nullptr) {
  if (!restricted_) return;
  wanted_.reserve(only->size());
  for (const auto& [practice_code, rule_id] : *only) wanted_.insert({practice_code, rule_id});
  elements_.reserve(only->size());
}

RuleIndex::RuleIndex(pugi::xml_node document, const KeyList* only) : RuleIndex(only) {
  if (!restricted_) {
    // Rules are the root's children, nearly always: room for as many keys spares the map its
    // rehashes.
    pugi::xml_node root = document.first_child();
    while (root && root.type() != pugi::node_element) root = root.next_sibling();
    elements_.reserve(static_cast<std::size_t>(std::distance(root.begin(), root.end())));
  }
  ForEachElement(document, [this](pugi::xml_node element) { Add(element); });
}

void RuleIndex::Add(pugi::xml_node element) {
  Key key;
  if (!KeyOf(element, key)) return;
  if (restricted_ && !wanted_.contains(key)) return;
  elements_[key].push_back(element);
}

bool RuleIndex::Covers(std::string_view practice_code, std::string_view rule_id) const {
  return !restricted_ || wanted_.contains(Key{practice_code, rule_id});
}

std::span<const pugi::xml_node> RuleIndex::Find(std::string_view practice_code,
                                                std::string_view rule_id) const {
  auto found = elements_.find(Key{practice_code, rule_id});
  if (found == elements_.end()) return {};
  return found->second;
}

std::vector<pugi::xml_node> RuleIndex::Scan(pugi::xml_node document, std::string_view practice_code,
                                            std::string_view rule_id) {
  const Key wanted{practice_code, rule_id};
  std::vector<pugi::xml_node> found;
  Key key;
  ForEachElement(document, [&](pugi::xml_node element) {
    if (KeyOf(element, key) && key == wanted) found.push_back(element);
  });
  return found;
}

void RuleIndex::Placed(pugi::xml_node element) {
  Key key;
  if (!KeyOf(element, key) || (restricted_ && !wanted_.contains(key))) return;
  std::pmr::vector<pugi::xml_node>& list = elements_[key];
  if (list.empty()) {
    list.push_back(element);
    return;
  }
  // The key is stored already (a duplicate, which every later lookup refuses). Where the new
  // element stands among the others is a matter of document order, found by a walk.
  list.clear();
  Key other;
  ForEachElement(element.root(), [&](pugi::xml_node candidate) {
    if (KeyOf(candidate, other) && other == key) list.push_back(candidate);
  });
  PointKeyAtFirst(elements_.find(key));
}

void RuleIndex::Forget(pugi::xml_node element) {
  Key key;
  ForEachElement(element, [&](pugi::xml_node inner) {
    if (!KeyOf(inner, key)) return;
    if (auto found = elements_.find(key); found != elements_.end()) Drop(found, inner);
  });
}

void RuleIndex::Drop(Map::iterator entry, pugi::xml_node element) {
  std::pmr::vector<pugi::xml_node>& list = entry->second;
  const bool was_first = !list.empty() && list.front() == element;
  std::erase(list, element);
  if (list.empty()) {
    elements_.erase(entry);
  } else if (was_first) {
    PointKeyAtFirst(entry);  // the key points into the element that leaves
  }
}

void RuleIndex::PointKeyAtFirst(Map::iterator entry) {
  Map::node_type moved = elements_.extract(entry);
  KeyOf(moved.mapped().front(), moved.key());
  elements_.insert(std::move(moved));
}

bool RuleIndex::KeyOf(pugi::xml_node element, Key& key) {
  if (std::strcmp(element.name(), kRuleElementName) != 0) return false;
  // One pass over the attributes, which ends where both are found: a stored rule has fifteen,
  // and writes its key first.
  pugi::xml_attribute practice_code;
  pugi::xml_attribute rule_id;
  for (pugi::xml_attribute attribute = element.first_attribute();
       attribute && !(practice_code && rule_id); attribute = attribute.next_attribute()) {
    const char* name = attribute.name();
    if (!practice_code && std::strcmp(name, kPracticeCodeAttribute) == 0) {
      practice_code = attribute;
    } else if (!rule_id && std::strcmp(name, kRuleIdAttribute) == 0) {
      rule_id = attribute;
    }
  }
  if (!practice_code || !rule_id) return false;
  key = {practice_code.value(), rule_id.value()};
  return true;
}

std::size_t RuleIndex::KeyHash::operator()(const Key& key) const noexcept {
  const std::size_t h = std::hash<std::string_view>()(key.rule_id);
  return h ^ (std::hash<std::string_view>()(key.practice_code) + 0x9E3779B97F4A7C15ull + (h << 6) +
              (h >> 2));
}

}  // namespace rules
