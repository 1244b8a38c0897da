#include "app/merge.h"

#include <cstddef>

#include "rules/owner_list.h"
#include "rules/report_event_configuration.h"
#include "rules/report_event_update.h"
#include "rules/report_rule.h"
#include "rules/rule_merge.h"

namespace app {

rules::MergeReport ApplyUpdate(const std::string& update_file, const std::string& practice_code,
                               Progress& progress, rules::MergeMode mode) {
  // Destroyed in reverse order of creation: the shared store, the rules, the update document.
  rules::TReportEventUpdate update;
  update.DocumentPath = update_file;
  rules::TOwnerList<rules::TReportRule> rules;
  update.LoadRules(rules, "");
  rules::TReportEventConfiguration shared;

  progress.SetMaximum(static_cast<double>(rules.Count()));
  return rules::MergeRules(
      shared, rules, practice_code,
      [&](std::size_t handled) {
        progress.SetPosition(static_cast<double>(handled));
        progress.ProcessPendingEvents();
      },
      mode);
}

}  // namespace app
