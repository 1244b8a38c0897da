// The merge of an update's rules into a rule document on behalf of one practice, as one
// transaction: one hold of the document's lock, one read and at most one write, whatever the
// number of rules.
//
// Every rule is first moved to the practice (its practiceCode becomes `practice_code`) unless
// its practiceCode, upper-cased, is "NIMBEX": that one keeps the code as written. The keys so
// known, the document's index holds only them (RuleDocument).
// Then rules are merged in list order, each against what the ones before it left, by its key: a
// rule whose key is not stored is added as it is, after all other elements; a stored rule is
// removed when the rule's provider, upper-cased, is "DELETE", and otherwise replaced in its place
// by the rule with the stored permission. Upper-casing changes the ASCII letters a to z only.
//
// Blocks for the whole transaction, including the wait for the lock. `rule_done` runs after
// each rule, with the number of rules handled, while the lock is held.
//
// Failures throw and end the merge at that rule: what the rules before it did is written, the
// lock is freed, and the exception goes on. A stored key held by several elements throws "More
// than one rule found" (base::Exception); a stored rule whose permission is no number throws
// base::EConvertError, also when it was to be removed; a stored rule below another element
// than the root throws, since only the root's children are replaced or removed; a document
// without a root element throws before anything is added. The store and the XML layer throw
// their own errors. An empty list touches nothing: the document is neither locked nor read.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "rules/report_rule.h"
#include "rules/shared_document.h"
#include "store/store.h"

namespace rules {

// What a merge did to the document, rule by rule: `replaced` counts every replacement, and
// `unchanged` those of them whose stored rule already held exactly what replaced it.
struct MergeCounts {
  std::size_t added = 0;
  std::size_t replaced = 0;
  std::size_t unchanged = 0;
  std::size_t removed = 0;

  bool operator==(const MergeCounts&) const = default;
};

// One rule that a merge changed: '+' added, '~' replaced with something else, '-' removed.
struct RuleChange {
  char kind;
  std::string practice_code;
  std::string rule_id;  // with its braces
  std::string report_name;

  bool operator==(const RuleChange&) const = default;
};

struct MergeReport {
  MergeCounts counts;
  std::vector<RuleChange> changes;  // in the order of the rules; unchanged replacements left out
};

// Whether a merge stores what it did, or only works it out.
enum class MergeMode { kStore, kCheckOnly };

// Merges `rules` into the shared document of `store` under its lock (WithLockedDocument, taken
// with `lock`). Returns what the merge did; a merge that throws returns nothing. With kCheckOnly
// the document is read without the lock (ReadSharedDocument) and merged in memory only: nothing
// is written, and the report says what a merge would do; a rule that would fail throws as it
// would.
MergeReport MergeRules(store::Store& store, const LockSettings& lock, std::vector<ReportRule> rules,
                       const std::string& practice_code,
                       const std::function<void(std::size_t handled)>& rule_done,
                       MergeMode mode = MergeMode::kStore);

}  // namespace rules
