#include "rules/rule_merge.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.h"

namespace rules {

namespace {

// Rules of this practice code are shared by all practices and never moved.
constexpr std::string_view kSharedPracticeCode = "NIMBEX";
// The provider that marks a rule for removal.
constexpr std::string_view kRemovalProvider = "DELETE";

void Retarget(ReportRule& rule, const std::string& practice_code) {
  if (!base::EqualsIgnoringAsciiCase(rule.practice_code, kSharedPracticeCode))
    rule.practice_code = practice_code;
}

// What replacing `element` with `rule` changes of its attributes: those written whose text
// differs, in the order they are written, then those that go. The stored permission is kept, so
// it changes only when there is none ("05" and "5" are one permission).
std::vector<AttributeChange> AttributeChanges(const RuleDocument::Attributes& stored,
                                              const ReportRule& rule) {
  std::vector<AttributeChange> changes;
  const xml::AttributeTexts written = RuleAttributeTexts(rule);
  auto stored_value = [&stored](std::string_view name) -> const std::string* {
    for (const auto& [attribute, value] : stored) {
      if (attribute == name) return &value;
    }
    return nullptr;
  };
  for (const auto& [name, text] : written) {
    const std::string* value = stored_value(name);
    if (value == nullptr) {
      changes.push_back({name, std::nullopt, text});
    } else if (text != *value && std::strcmp(name, kPermissionAttribute) != 0) {
      changes.push_back({name, *value, text});
    }
  }
  for (const auto& held : stored) {
    const bool kept = std::any_of(written.begin(), written.end(), [&](const auto& attribute) {
      return attribute.first == held.first;
    });
    if (!kept) changes.push_back({held.first, held.second, std::nullopt});
  }
  return changes;
}

// Adds, replaces or removes by the rule's key in `document`, and counts it; lists the change when
// `list_changes` (only a check shows them, and a run of many rules would hold them all).
// `rule` takes the stored permission when it replaces a stored rule.
void MergeRule(RuleDocument& document, ReportRule& rule, bool list_changes, MergeReport& report) {
  MergeCounts& counts = report.counts;
  const bool removal = base::EqualsIgnoringAsciiCase(rule.provider, kRemovalProvider);
  std::span<RuleElement* const> found = document.Find(rule.practice_code, rule.rule_id);
  if (found.empty()) {
    if (removal) {
      // Gone already: another run of this update, or another computer, removed it.
      ++counts.removed;
      ++counts.absent;
      return;
    }
    ++counts.added;
    if (list_changes)
      report.changes.push_back({'+', rule.practice_code, rule.rule_id, rule.report_name});
    // The document keeps the record from here on; the update has no more use for it.
    document.Add(std::move(rule));
    return;
  }
  RuleElement& element = OnlyRule(found, rule.practice_code, rule.rule_id);
  // Read whole, as a lookup reads it, so a stored rule that does not convert stops the merge
  // whatever the update does with it.
  const RuleDocument::Attributes attributes_stored = document.AttributesOf(element);
  const ReportRule stored = document.Read(element);
  if (removal) {
    document.Remove(element);
    ++counts.removed;
    if (list_changes)
      report.changes.push_back({'-', rule.practice_code, rule.rule_id, stored.report_name});
    return;
  }
  rule.permission = stored.permission;
  ++counts.replaced;
  std::vector<AttributeChange> attributes = AttributeChanges(attributes_stored, rule);
  // Unchanged: the element holds these attributes and nothing else, which a new one would drop.
  if (attributes.empty() && !document.HasContent(element)) {
    ++counts.unchanged;
    return;
  }
  document.Replace(element, rule);
  if (list_changes) {
    report.changes.push_back(
        {'~', rule.practice_code, rule.rule_id, rule.report_name, std::move(attributes)});
  }
}

// Moves every rule to the practice; returns their keys.
RuleIndex::KeyList RetargetAll(RuleList& rules, const std::string& practice_code) {
  RuleIndex::KeyList keys;
  keys.reserve(rules.size());
  for (ReportRule& rule : rules) {
    Retarget(rule, practice_code);
    keys.emplace_back(rule.practice_code, rule.rule_id);
  }
  return keys;
}

// Merges every rule into `document`, in list order, into `report`, taking each from the list
// once it is merged: the document holds what it keeps of it.
void MergeAll(RuleDocument& document, RuleList& rules, bool list_changes,
              const std::function<void(std::size_t handled)>& rule_done, MergeReport& report) {
  for (std::size_t handled = 1; !rules.empty(); ++handled) {
    MergeRule(document, rules.front(), list_changes, report);
    rules.pop_front();
    rule_done(handled);
  }
}

}  // namespace

MergeReport MergeRules(store::Store& store, const LockSettings& lock, RuleList rules,
                       const std::string& practice_code,
                       const std::function<void(std::size_t handled)>& rule_done) {
  MergeReport report;
  if (rules.empty()) return report;
  // Moving a rule needs nothing of the document, so all are moved first: their keys are then
  // known, and the index holds only those.
  RuleIndex::KeyList keys = RetargetAll(rules, practice_code);
  WithLockedDocument(store, lock, std::move(keys), [&](RuleDocument& document) {
    MergeAll(document, rules, /*list_changes=*/false, rule_done, report);
  });
  return report;
}

MergeReport MergeRulesInMemory(RuleDocument& document, RuleList rules,
                               const std::string& practice_code,
                               const std::function<void(std::size_t handled)>& rule_done) {
  MergeReport report;
  RetargetAll(rules, practice_code);
  MergeAll(document, rules, /*list_changes=*/true, rule_done, report);
  return report;
}

}  // namespace rules
