#include "rules/rule_merge.h"

#include <memory>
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

void Retarget(TReportRule& rule, const std::string& practice_code) {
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

// Adds, replaces or removes by the rule's key in the document of `target`, which the caller
// holds locked and refreshed, and counts it. `rule` takes the stored permission when it
// replaces a stored rule.
void MergeRule(TReportEventConfigurationBase& target, TReportRule& rule, MergeReport& report) {
  MergeCounts& counts = report.counts;
  auto changed = [&](char kind) {
    report.changes.push_back({kind, rule.practiceCode, rule.ruleId, rule.reportName});
  };
  std::span<const pugi::xml_node> found = target.FindRuleNodes(rule.practiceCode, rule.ruleId);
  if (found.empty()) {
    target.AppendRuleNode(target.RuleToNode(rule));
    ++counts.added;
    changed('+');
    return;
  }
  pugi::xml_node element =
      TReportEventConfigurationBase::OnlyRuleNode(found, rule.practiceCode, rule.ruleId);
  // Read whole, as a lookup reads it, so a stored rule that does not convert stops the merge
  // whatever the update does with it.
  std::unique_ptr<TReportRule> stored = TReportEventConfigurationBase::RuleFromNode(element);
  if (base::EqualsIgnoringAsciiCase(rule.provider, kRemovalProvider)) {
    target.RemoveRuleNode(element);
    ++counts.removed;
    changed('-');
  } else {
    rule.permission = stored->permission;
    // Unchanged: the element held these fields and nothing else, which the new one drops.
    if (*stored == rule && !element.first_child() &&
        AttributeCount(element) == kRuleAttributeCount) {
      ++counts.unchanged;
    } else {
      changed('~');
    }
    target.ReplaceRuleNode(element, rule);
    ++counts.replaced;
  }
}

}  // namespace

MergeReport MergeRules(TReportEventConfigurationBase& target, TOwnerList<TReportRule>& rules,
                       const std::string& practice_code,
                       const std::function<void(std::size_t handled)>& rule_done, MergeMode mode) {
  MergeReport report;
  const std::size_t count = rules.Count();
  if (count == 0) return report;
  // Moving a rule needs nothing of the document, so all are moved first: their keys are then
  // known, and the index holds only those.
  std::vector<std::pair<std::string, std::string>> keys;
  keys.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    TReportRule& rule = rules.Item(index);
    Retarget(rule, practice_code);
    keys.emplace_back(rule.practiceCode, rule.ruleId);
  }
  target.ExpectLookups(keys);
  auto merge = [&] {
    for (std::size_t index = 0; index < count; ++index) {
      MergeRule(target, rules.Item(index), report);
      rule_done(index + 1);
    }
  };
  if (mode == MergeMode::kCheckOnly) {
    target.Inspect(merge);
  } else {
    target.RunInBracket(TReportEventConfigurationBase::SaveAfterWork::kIfChanged, merge);
  }
  return report;
}

}  // namespace rules
