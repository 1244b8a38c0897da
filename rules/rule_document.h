// Rule documents: XML documents whose root ReportEvents holds one `rule` element per report
// rule, a rule being identified by its ruleId and practiceCode attributes.
//
// TReportEventConfigurationBase holds the document and provides the rule operations. Each
// of them runs inside one bracket of four virtual steps that the concrete class supplies:
// Lock, Refresh (reload Document from its store), the operation's work, Save (write Document
// back; only for operations that change it) and Unlock. Unlock runs on every path once Lock
// has returned, so a failed operation never leaves the store locked. Since every operation
// begins with Refresh, none depends on what an earlier one left in memory.
//
// Rules are looked up by key: the first lookup after a load walks the document; a second builds
// an index of its rule elements (RuleIndex), kept in step by the members that place and remove
// rule elements, so that a bracket that looks up many rules walks the document twice at most
// (once, when the caller has said which keys it will ask for).
//
// Objects are used on one thread. Failures are exceptions carrying the message alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/owner_list.h"
#include "rules/report_rule.h"
#include "rules/rule_index.h"
#include "xml/document.h"

namespace rules {

// The text of a rule document without rules; it stands in for a document not yet stored.
inline constexpr char kEmptyRuleDocument[] =
    R"(<?xml version="1.0" encoding="utf-8"?><ReportEvents />)";

class TReportEventConfigurationBase {
 public:
  // Whether a bracketed operation writes the document back before it unlocks: never; when its
  // work succeeded; or whenever its work changed the document through the members below, also
  // when the work then raised (what it did before it raised is kept).
  enum class SaveAfterWork { kNo, kYes, kIfChanged };

  TReportEventConfigurationBase() : Document(std::make_unique<xml::XmlDocument>()) {}
  TReportEventConfigurationBase(const TReportEventConfigurationBase&) = delete;
  TReportEventConfigurationBase& operator=(const TReportEventConfigurationBase&) = delete;
  virtual ~TReportEventConfigurationBase() = default;

  // The bracket steps. Lock and Unlock do nothing here; a store shared between processes
  // overrides them.
  virtual void Lock() {}
  virtual void Unlock() {}
  virtual void Refresh() = 0;
  virtual void Save() = 0;
  // The name of the document in messages (a file's path or a stored file's name); "" for none.
  virtual std::string DocumentName() const { return ""; }

  // Runs `work` in the bracket: Lock, Refresh, `work`, Save as `save` says, Unlock. When
  // Refresh, `work` or Save raises, the steps after it are skipped except Unlock, which runs,
  // and the exception goes on to the caller (an exception from that Unlock takes its place);
  // with kIfChanged, a `work` that raised after changing the document is saved first, and an
  // exception of that Save takes the place of the work's. The store is unchanged unless Save
  // completed. A Lock that raises ends the call without Unlock. `work` reads and edits
  // Document, for instance through FindRuleNode, so several steps (a lookup and a change, or a
  // whole merge) run under one hold of the lock.
  void RunInBracket(SaveAfterWork save, const std::function<void()>& work);

  // Refresh, then `work` on Document in memory: no lock is taken and nothing is saved, so other
  // installers may change the store meanwhile. For a look at what a change would do.
  void Inspect(const std::function<void()>& work);

  // Appends to `list` one new record per `rule` element that the XPath "//rule" followed by
  // `filter` selects (an empty filter: every rule element at any depth), in document order.
  // A failure part way leaves the records appended so far in the list.
  void LoadRules(TOwnerList<TReportRule>& list, std::string_view filter);
  // A new record read from the one stored rule with this key. `rule_id` is passed with its
  // braces. Throws "Rule not found" or "More than one rule found" (base::Exception).
  std::unique_ptr<TReportRule> FindRule(const std::string& practice_code,
                                        const std::string& rule_id);
  // Appends an element built from `rule` as the last child of the root, without looking for a
  // stored rule with the same key. Throws when the document has no root element; nothing is
  // saved then.
  void AddRule(const TReportRule& rule);
  // Puts an element built from every field of `rule` in the place of the one stored rule with
  // its key. Throws as FindRule does, and when that rule is not a child of the root.
  void ReplaceRule(const TReportRule& rule);
  // Removes the one stored rule with this key. Throws as ReplaceRule does.
  void DeleteRule(const std::string& practice_code, const std::string& rule_id);

  // The pieces of the rule operations, for work inside the bracket on a freshly refreshed
  // Document: a caller that runs several of them in one RunInBracket looks a rule up and changes
  // it under one hold of the lock. Nodes stay valid until the next Refresh.

  // Every `rule` element, at any depth of Document, whose ruleId equals `rule_id` without its
  // braces and whose practiceCode equals `practice_code`, both compared exactly as data, in
  // document order. An element lacking either attribute never matches. Empty when none does.
  // The nodes are valid until Document changes.
  std::span<const pugi::xml_node> FindRuleNodes(const std::string& practice_code,
                                                const std::string& rule_id);
  // The keys (practice code, rule id with braces) that the lookups of the brackets to come will
  // ask for: the index then holds only those keys, which is quicker to build for a document of
  // many rules, and is gathered while each load checks the document rather than by a walk of
  // its own. A lookup of another key still finds what it must, by a walk
  // of the document: the list changes what is quick, never what is found. Empty: no list.
  void ExpectLookups(const std::vector<std::pair<std::string, std::string>>& keys);

  // The one element of `found`, the elements of the key (`practice_code`, `rule_id` with its
  // braces). Throws "Rule not found" when it is empty and, when it holds several, "More than one
  // rule found" followed by the key: `More than one rule found: practiceCode "P1", ruleId "D"`.
  static pugi::xml_node OnlyRuleNode(std::span<const pugi::xml_node> found,
                                     const std::string& practice_code, const std::string& rule_id);
  // OnlyRuleNode(FindRuleNodes(practice_code, rule_id)).
  pugi::xml_node FindRuleNode(const std::string& practice_code, const std::string& rule_id);
  // Places a copy of `element` as the last child of the root element. Throws when Document has
  // no root element.
  void AppendRuleNode(const xml::XmlElement& element);
  // Puts an element built from every field of `rule` in the place of `old_element`, which keeps
  // nothing. Throws when `old_element` is not a child of the root element.
  void ReplaceRuleNode(pugi::xml_node old_element, const TReportRule& rule);
  // The same with the element already built.
  void ReplaceRuleNode(pugi::xml_node old_element, const xml::XmlElement& element);
  // Removes `element`. Throws when it is not a child of the root element.
  void RemoveRuleNode(pugi::xml_node element);

  // A new record read from `element` (see ReadRuleAttributes).
  static std::unique_ptr<TReportRule> RuleFromNode(pugi::xml_node element);
  // A new `rule` element built from `rule`, in no document yet (see WriteRuleAttributes).
  xml::XmlElement RuleToNode(const TReportRule& rule) const;

  const std::unique_ptr<xml::XmlDocument> Document;

 private:
  // Document's root element. Throws when the document has none.
  pugi::xml_node RootElement() const;
  // Throws `failure` followed by where `element` sits when it is not a child of `root`.
  static void RequireChildOfRoot(pugi::xml_node element, pugi::xml_node root,
                                 std::string_view failure);
  // Builds the index of Document as it is now, of the expected keys when there are some.
  void BuildIndex();

  std::unique_ptr<RuleIndex> index_;
  std::uint64_t index_load_count_ = 0;   // Document's LoadCount() when index_ was built
  std::vector<pugi::xml_node> scanned_;  // what the last lookup by a walk found
  RuleIndex::KeyList expected_;          // the keys of ExpectLookups, without braces
  std::uint64_t scan_load_count_ = 0;    // Document's LoadCount() at that lookup
  bool changed_ = false;                 // a rule element was placed or removed in this bracket
};

}  // namespace rules
