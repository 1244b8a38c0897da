// The merge of an update's rules into a rule document on behalf of one practice, as one
// transaction: one hold of the document's lock, one read and at most one write, whatever the
// number of rules.
//
// Every rule is first moved to the practice (its practiceCode becomes `practice_code`) unless
// its practiceCode, upper-cased, is "NIMBEX": that one keeps the code as written. The keys so
// known, the document's index holds only them (RuleDocument).
// Then rules are merged in list order, each against what the ones before it left, by its key. A
// rule whose provider, upper-cased, is "DELETE" is a removal: it removes the stored rule of its
// key, and when none is stored it changes nothing (so that running an update twice gives what
// running it once gives). Any other rule whose key is not stored is added as it is, after all
// other elements; a stored rule is replaced in its place by the rule with the stored
// permission, unless it holds exactly that already, when it is left as it is. A merge that
// changes nothing writes nothing. Upper-casing changes the ASCII letters a to z only.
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
#include <optional>
#include <string>
#include <vector>

#include "rules/report_rule.h"
#include "rules/shared_document.h"
#include "store/store.h"

namespace rules {

// What a merge did to the document, rule by rule: `replaced` counts every rule that found its
// key stored, and `unchanged` those of them whose stored rule already held exactly what would
// replace it; `removed` counts every removal, and `absent` those of them whose key was not
// stored.
struct MergeCounts {
  std::size_t added = 0;
  std::size_t replaced = 0;
  std::size_t unchanged = 0;
  std::size_t removed = 0;
  std::size_t absent = 0;

  bool operator==(const MergeCounts&) const = default;
};

// One attribute that a replacement changes: its text as stored (before) and as it will be
// (after); an attribute that goes has no text after, one that comes none before.
struct AttributeChange {
  std::string name;
  std::optional<std::string> before;
  std::optional<std::string> after;

  bool operator==(const AttributeChange&) const = default;
};

// One rule that a merge changed: '+' added, '~' replaced with something else (with the
// attributes that change, in the order they are written, and then those that go), '-' removed.
struct RuleChange {
  char kind;
  std::string practice_code;
  std::string rule_id;
  std::string report_name;  // a removal's: the stored rule's
  std::vector<AttributeChange> attributes = {};

  bool operator==(const RuleChange&) const = default;
};

struct MergeReport {
  MergeCounts counts;
  // In the order of the rules; unchanged replacements left out. Only a check lists them: a run
  // of hundreds of thousands of rules would hold one for each, and shows only the counts.
  std::vector<RuleChange> changes;
};

// Merges `rules` into the shared document of `store` under its lock (WithLockedDocument, taken
// with `lock`). Returns what the merge did, without the changes rule by rule; a merge that
// throws returns nothing.
MergeReport MergeRules(store::Store& store, const LockSettings& lock, RuleList rules,
                       const std::string& practice_code,
                       const std::function<void(std::size_t handled)>& rule_done);

// The check: the merge in memory only, into `document` (the shared document as read without
// the lock, ReadSharedDocument), which keeps what it did, so that a check of several practices
// runs them one after another on one document, each seeing what the ones before it would have
// done. Nothing is locked or written; the report says what a merge would do, with the changes
// rule by rule. `rule_done` as above. Throws where a merge would; what the rules before the one
// that threw did stays in `document`, as a merge writes it.
MergeReport MergeRulesInMemory(RuleDocument& document, RuleList rules,
                               const std::string& practice_code,
                               const std::function<void(std::size_t handled)>& rule_done);

}  // namespace rules
