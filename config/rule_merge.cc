#include "config/rule_merge.h"

#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii.h"

namespace config {

namespace {

// Rules of this practice code are shared by all practices and never moved.
constexpr std::string_view kSharedPracticeCode = "NIMBEX";
// The provider that marks a rule for removal.
constexpr std::string_view kRemovalProvider = "DELETE";

void Retarget(TReportRule& rule, const std::string& practice_code) {
  if (!platform::EqualsIgnoringAsciiCase(rule.practiceCode, kSharedPracticeCode))
    rule.practiceCode = practice_code;
}

// Adds, replaces or removes by the rule's key in the document of `target`, which the caller
// holds locked and refreshed. `rule` takes the stored permission when it replaces a stored rule.
void MergeRule(TReportEventConfigurationBase& target, TReportRule& rule) {
  std::span<const pugi::xml_node> found = target.FindRuleNodes(rule.practiceCode, rule.ruleId);
  if (found.empty()) {
    target.AppendRuleNode(target.RuleToNode(rule));
    return;
  }
  pugi::xml_node element =
      TReportEventConfigurationBase::OnlyRuleNode(found, rule.practiceCode, rule.ruleId);
  // Read whole, as a lookup reads it, so a stored rule that does not convert stops the merge
  // whatever the update does with it.
  std::unique_ptr<TReportRule> stored = TReportEventConfigurationBase::RuleFromNode(element);
  if (platform::EqualsIgnoringAsciiCase(rule.provider, kRemovalProvider)) {
    target.RemoveRuleNode(element);
  } else {
    rule.permission = stored->permission;
    target.ReplaceRuleNode(element, rule);
  }
}

}  // namespace

void MergeRules(TReportEventConfigurationBase& target, TOwnerList<TReportRule>& rules,
                const std::string& practice_code,
                const std::function<void(std::size_t handled)>& rule_done) {
  const std::size_t count = rules.Count();
  if (count == 0) return;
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
  using Save = TReportEventConfigurationBase::SaveAfterWork;
  target.RunInBracket(Save::kIfChanged, [&] {
    for (std::size_t index = 0; index < count; ++index) {
      MergeRule(target, rules.Item(index));
      rule_done(index + 1);
    }
  });
}

}  // namespace config
