// The rule merge: every rule of one update file merged into the shared rule document on behalf
// of one practice.
//
// The update's rules are read first; then the whole merge is one transaction on the shared
// document (rules::MergeRules): one hold of its lock, one read and one write, whatever the
// number of rules. Retargeting, lookup by key, addition, replacement with the stored permission
// and removal are as rules/rule_merge.h says.
//
// Blocks for the whole merge, including the wait for the lock. After each rule the progress
// moves to the number of rules handled and handles its pending events once; its maximum is set
// once, to the number of rules, before the first.
//
// Failures throw, and end the merge at that rule: what the rules before it did is stored. An
// update that does not parse throws "Error refreshing from <path>" before the shared document is
// touched; a missing update file has no rules, and a merge without rules neither reads nor
// writes the shared document. A stored key held by several elements throws "More than one rule
// found"; a stored permission that is no number throws base::EConvertError; the store, the lock
// and the XML layer throw their own errors. The merge never adds an element for a key
// that the shared document already holds.
#pragma once

#include <string>

#include "app/progress.h"
#include "rules/rule_document.h"
#include "rules/rule_merge.h"
#include "rules/shared_document.h"
#include "store/store.h"

namespace app {

// Merges the rules of `update_file` into the shared document of `store`, taking its lock with
// `lock`. Returns what the merge did to the shared document.
rules::MergeReport ApplyUpdate(const std::string& update_file, const std::string& practice_code,
                               store::Store& store, const rules::LockSettings& lock,
                               Progress& progress);

// The check: what the merge of `update_file` for `practice_code` would do to `document`, a copy
// of the shared document in memory, which keeps the merge's changes (rules::MergeRulesInMemory):
// a check of several practices sees in each what the ones before it would have done. Nothing
// is locked or written. Progress and failures as ApplyUpdate.
rules::MergeReport CheckUpdate(const std::string& update_file, const std::string& practice_code,
                               rules::RuleDocument& document, Progress& progress);

}  // namespace app
