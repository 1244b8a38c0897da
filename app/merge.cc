#include "app/merge.h"

#include <cstddef>

#include "config/owner_list.h"
#include "config/report_event_configuration.h"
#include "config/report_event_update.h"
#include "config/report_rule.h"
#include "config/rule_merge.h"

namespace app {

config::MergeReport ApplyUpdate(const std::string& update_file, const std::string& practice_code,
                                Progress& progress, config::MergeMode mode) {
  // Destroyed in reverse order of creation: the shared store, the rules, the update document.
  config::TReportEventUpdate update;
  update.DocumentPath = update_file;
  config::TOwnerList<config::TReportRule> rules;
  update.LoadRules(rules, "");
  config::TReportEventConfiguration shared;

  progress.SetMaximum(static_cast<double>(rules.Count()));
  return config::MergeRules(
      shared, rules, practice_code,
      [&](std::size_t handled) {
        progress.SetPosition(static_cast<double>(handled));
        progress.ProcessPendingEvents();
      },
      mode);
}

}  // namespace app
