#include "app/merge.h"

#include <cstddef>
#include <memory>
#include <pugixml.hpp>
#include <string_view>
#include <vector>

#include "config/owner_list.h"
#include "config/report_event_configuration.h"
#include "config/report_event_update.h"
#include "config/report_rule.h"
#include "platform/ascii.h"

namespace app {

namespace {

using config::TReportEventConfiguration;
using config::TReportRule;

// Rules of this practice code are shared by all practices and never moved.
constexpr std::string_view kSharedPracticeCode = "NIMBEX";
// The provider that marks a rule for removal.
constexpr std::string_view kRemovalProvider = "DELETE";

void Retarget(TReportRule& rule, const std::string& practice_code) {
  if (!platform::EqualsIgnoringAsciiCase(rule.practiceCode, kSharedPracticeCode))
    rule.practiceCode = practice_code;
}

// Looks the rule's key up and adds, replaces or removes in one bracket, so no other installer
// can store the key between the lookup and the change. `rule` takes the stored permission when
// it replaces a stored rule.
void MergeRule(TReportEventConfiguration& shared, TReportRule& rule) {
  using Save = TReportEventConfiguration::SaveAfterWork;
  shared.RunInBracket(Save::kYes, [&] {
    std::vector<pugi::xml_node> found = shared.FindRuleNodes(rule.practiceCode, rule.ruleId);
    if (found.empty()) {
      shared.AppendRuleNode(shared.RuleToNode(rule));
      return;
    }
    pugi::xml_node element = TReportEventConfiguration::OnlyRuleNode(found);
    // Read whole, as a lookup reads it, so a stored rule that does not convert stops the merge
    // whatever the update does with it.
    std::unique_ptr<TReportRule> stored = TReportEventConfiguration::RuleFromNode(element);
    if (platform::EqualsIgnoringAsciiCase(rule.provider, kRemovalProvider)) {
      shared.RemoveRuleNode(element);
    } else {
      rule.permission = stored->permission;
      shared.ReplaceRuleNode(element, rule);
    }
  });
}

}  // namespace

void ApplyUpdate(const std::string& update_file, const std::string& practice_code,
                 Progress& progress) {
  // Destroyed in reverse order of creation: the shared store, the rules, the update document.
  config::TReportEventUpdate update;
  update.DocumentPath = update_file;
  config::TOwnerList<TReportRule> rules;
  update.LoadRules(rules, "");
  TReportEventConfiguration shared;

  const std::size_t count = rules.Count();
  progress.SetMaximum(static_cast<double>(count));
  for (std::size_t index = 0; index < count; ++index) {
    TReportRule& rule = rules.Item(index);
    Retarget(rule, practice_code);
    MergeRule(shared, rule);
    progress.SetPosition(static_cast<double>(index + 1));
    progress.ProcessPendingEvents();
  }
}

}  // namespace app
