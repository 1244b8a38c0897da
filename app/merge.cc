#include "app/merge.h"

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "rules/report_rule.h"
#include "rules/update_file.h"

namespace app {

namespace {

// The update's rules, with the progress's maximum set to their number.
rules::RuleList ReadRules(const std::string& update_file, Progress& progress) {
  rules::RuleList rules = rules::ReadUpdateRules(update_file);
  progress.SetMaximum(rules.size());
  return rules;
}

// Moves the progress after each rule, and lets the user interface breathe.
std::function<void(std::size_t)> RuleDone(Progress& progress) {
  return [&progress](std::size_t handled) {
    progress.SetPosition(handled);
    progress.ProcessPendingEvents();
  };
}

}  // namespace

rules::MergeReport ApplyUpdate(const std::string& update_file, const std::string& practice_code,
                               store::Store& store, const rules::LockSettings& lock,
                               Progress& progress) {
  return rules::MergeRules(store, lock, ReadRules(update_file, progress), practice_code,
                           RuleDone(progress));
}

rules::MergeReport CheckUpdate(const std::string& update_file, const std::string& practice_code,
                               rules::RuleDocument& document, Progress& progress) {
  return rules::MergeRulesInMemory(document, ReadRules(update_file, progress), practice_code,
                                   RuleDone(progress));
}

}  // namespace app
