// One rule at a time: the operations that tests and benchmarks make on a store's shared rule
// document, each one whole hold of the lock (take, read, change, write, release), as an
// installer of old made them. The program itself merges a whole update under one hold
// (rules::MergeRules).
#pragma once

#include <string>

#include "machine/settings.h"
#include "rules/report_rule.h"
#include "rules/rule_document.h"
#include "rules/shared_document.h"
#include "store/store.h"

namespace testkit {

// The lock as an installer on this computer takes it, with the default timeout.
inline rules::LockSettings DefaultLock() {
  return {.holder = machine::LockHolderName(),
          .timeout = machine::kDefaultLockTimeout,
          .timeout_error = ""};
}

// Appends `rule` as the last rule, without looking for a stored rule of its key.
inline void AddRule(store::Store& store, const rules::ReportRule& rule,
                    const rules::LockSettings& lock = DefaultLock()) {
  rules::WithLockedDocument(store, lock, {},
                            [&](rules::RuleDocument& document) { document.Add(rule); });
}

// Puts `rule` in the place of the one stored rule of its key.
inline void ReplaceRule(store::Store& store, const rules::ReportRule& rule,
                        const rules::LockSettings& lock = DefaultLock()) {
  rules::WithLockedDocument(store, lock, {}, [&](rules::RuleDocument& document) {
    document.Replace(rules::OnlyRule(document.Find(rule.practice_code, rule.rule_id),
                                     rule.practice_code, rule.rule_id),
                     rule);
  });
}

// Removes the one stored rule of the key.
inline void DeleteRule(store::Store& store, const std::string& practice_code,
                       const std::string& rule_id,
                       const rules::LockSettings& lock = DefaultLock()) {
  rules::WithLockedDocument(store, lock, {}, [&](rules::RuleDocument& document) {
    document.Remove(rules::OnlyRule(document.Find(practice_code, rule_id), practice_code, rule_id));
  });
}

// The one stored rule of the key, read under the lock.
inline rules::ReportRule FindRule(store::Store& store, const std::string& practice_code,
                                  const std::string& rule_id,
                                  const rules::LockSettings& lock = DefaultLock()) {
  rules::ReportRule rule;
  rules::WithLockedDocument(store, lock, {}, [&](rules::RuleDocument& document) {
    rule = document.Read(
        rules::OnlyRule(document.Find(practice_code, rule_id), practice_code, rule_id));
  });
  return rule;
}

}  // namespace testkit
