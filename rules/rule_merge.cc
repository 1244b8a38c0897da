#include "rules/rule_merge.h"

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.h"

namespace rules {

namespace {

// Rules of this practice code are shared by all practices and never moved.
constexpr std::string_view kSharedPracticeCode = "NIMBEX";
// The provider that marks a rule for removal.
constexpr std::string_view kRemovalProvider = "DELETE";

void Retarget(ReportRule& rule, const std::string& practice_code) {
  if (!base::EqualsIgnoringAsciiCase(rule.practiceCode, kSharedPracticeCode))
    rule.practiceCode = practice_code;
}

// The number of a rule element's attributes.
std::size_t AttributeCount(pugi::xml_node element) {
  std::size_t count = 0;
  for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
       attribute = attribute.next_attribute()) {
    ++count;
  }
  return count;
}

// Adds, replaces or removes by the rule's key in `document`, and counts it. `rule` takes the
// stored permission when it replaces a stored rule.
void MergeRule(RuleDocument& document, ReportRule& rule, MergeReport& report) {
  MergeCounts& counts = report.counts;
  auto changed = [&](char kind) {
    report.changes.push_back({kind, rule.practiceCode, rule.ruleId, rule.reportName});
  };
  std::span<const pugi::xml_node> found = document.Find(rule.practiceCode, rule.ruleId);
  if (found.empty()) {
    document.Add(rule);
    ++counts.added;
    changed('+');
    return;
  }
  pugi::xml_node element = OnlyRule(found, rule.practiceCode, rule.ruleId);
  // Read whole, as a lookup reads it, so a stored rule that does not convert stops the merge
  // whatever the update does with it.
  const ReportRule stored = ReadRule(element);
  if (base::EqualsIgnoringAsciiCase(rule.provider, kRemovalProvider)) {
    document.Remove(element);
    ++counts.removed;
    changed('-');
  } else {
    rule.permission = stored.permission;
    // Unchanged: the element held these fields and nothing else, which the new one drops.
    if (stored == rule && !element.first_child() &&
        AttributeCount(element) == kRuleAttributeCount) {
      ++counts.unchanged;
    } else {
      changed('~');
    }
    document.Replace(element, rule);
    ++counts.replaced;
  }
}

}  // namespace

MergeReport MergeRules(store::Store& store, const LockSettings& lock, std::vector<ReportRule> rules,
                       const std::string& practice_code,
                       const std::function<void(std::size_t handled)>& rule_done, MergeMode mode) {
  MergeReport report;
  if (rules.empty()) return report;
  // Moving a rule needs nothing of the document, so all are moved first: their keys are then
  // known, and the index holds only those.
  RuleIndex::KeyList keys;
  keys.reserve(rules.size());
  for (ReportRule& rule : rules) {
    Retarget(rule, practice_code);
    keys.emplace_back(rule.practiceCode, rule.ruleId);
  }
  auto merge = [&](RuleDocument& document) {
    for (std::size_t index = 0; index < rules.size(); ++index) {
      MergeRule(document, rules[index], report);
      rule_done(index + 1);
    }
  };
  if (mode == MergeMode::kCheckOnly) {
    RuleDocument document = ReadSharedDocument(store, std::move(keys));
    merge(document);
  } else {
    WithLockedDocument(store, lock, std::move(keys), merge);
  }
  return report;
}

}  // namespace rules
