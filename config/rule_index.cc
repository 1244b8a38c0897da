#include "config/rule_index.h"

#include "config/report_rule.h"

namespace config {

namespace {

constexpr char kRuleIdAttribute[] = "ruleId";
constexpr char kPracticeCodeAttribute[] = "practiceCode";

const std::vector<pugi::xml_node> kNoElements;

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

RuleIndex::RuleIndex(pugi::xml_node document) {
  Key key;
  ForEachElement(document, [&](pugi::xml_node element) {
    if (KeyOf(element, key)) elements_[key].push_back(element);
  });
}

const std::vector<pugi::xml_node>& RuleIndex::Find(std::string_view practice_code,
                                                   std::string_view rule_id) const {
  auto found = elements_.find(MakeKey(practice_code, rule_id));
  return found == elements_.end() ? kNoElements : found->second;
}

void RuleIndex::Placed(pugi::xml_node element) {
  Key key;
  if (!KeyOf(element, key)) return;
  std::vector<pugi::xml_node>& list = elements_[key];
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
}

bool RuleIndex::KeyOf(pugi::xml_node element, Key& key) {
  if (std::string_view(element.name()) != kRuleElementName) return false;
  pugi::xml_attribute practice_code = element.attribute(kPracticeCodeAttribute);
  pugi::xml_attribute rule_id = element.attribute(kRuleIdAttribute);
  if (!practice_code || !rule_id) return false;
  key = MakeKey(practice_code.value(), rule_id.value());
  return true;
}

RuleIndex::Key RuleIndex::MakeKey(std::string_view practice_code, std::string_view rule_id) {
  // No attribute value holds a NUL character, so the pair reads back unambiguously.
  Key key;
  key.reserve(practice_code.size() + 1 + rule_id.size());
  key.append(practice_code).push_back('\0');
  key.append(rule_id);
  return key;
}

void RuleIndex::Forget(pugi::xml_node element) {
  Key key;
  ForEachElement(element, [&](pugi::xml_node inner) {
    if (!KeyOf(inner, key)) return;
    auto found = elements_.find(key);
    if (found == elements_.end()) return;
    std::erase(found->second, inner);
    if (found->second.empty()) elements_.erase(found);
  });
}

}  // namespace config
