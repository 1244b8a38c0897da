#include "app/merge.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "rules/report_rule.h"
#include "rules/update_file.h"

namespace app {

rules::MergeReport ApplyUpdate(const std::string& update_file, const std::string& practice_code,
                               store::Store& store, const rules::LockSettings& lock,
                               Progress& progress, rules::MergeMode mode) {
  std::vector<rules::ReportRule> rules = rules::ReadUpdateRules(update_file);
  progress.SetMaximum(static_cast<double>(rules.size()));
  return rules::MergeRules(
      store, lock, std::move(rules), practice_code,
      [&](std::size_t handled) {
        progress.SetPosition(static_cast<double>(handled));
        progress.ProcessPendingEvents();
      },
      mode);
}

}  // namespace app
