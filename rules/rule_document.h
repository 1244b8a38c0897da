// A rule document: an XML document whose root ReportEvents holds one `rule` element per report
// rule, a rule being identified by its ruleId and practiceCode attributes; with the rule
// operations that a merge makes on it in memory.
//
// The document is held as the text it was read from (xml::ScannedDocument), never as a tree:
// one scan checks the text and notes the rule elements of the keys that lookups will ask for,
// given at construction, and only those; without a list of keys it notes every rule element.
// Either way a lookup finds exactly what the XPath //rule[@ruleId = $id and @practiceCode =
// $code] finds on the document as it stands; a key that the list lacks is found by another scan.
// Changes are kept beside the text, and the write copies the text around them.
//
// Elements it gives out are its own, valid while it lives and until the rule they belong to is
// replaced or removed. One thread. Failures are exceptions carrying the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/report_rule.h"
#include "rules/rule_index.h"
#include "store/store.h"
#include "xml/scanned_document.h"

namespace rules {

// The text of a rule document without rules, as it is written; it stands in for a document not
// yet stored.
inline constexpr char kEmptyRuleDocument[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ReportEvents />\n";

// One rule element of a RuleDocument: one it was read with, or one a merge placed. What it
// holds is the document's business: only RuleDocument reads and changes it.
struct RuleElement {
  enum class Origin {
    kRead,      // as the text has it, at `position`
    kReplaced,  // `record` in the place of the root's child at `position`
    kAppended,  // `record`, the `position`th element appended
  };
  RuleElement(Origin from, std::size_t at) : origin(from), position(at) {}
  RuleElement(const RuleElement&) = delete;
  RuleElement& operator=(const RuleElement&) = delete;

  // Small, since an update of many new rules makes one for each.
  Origin origin;
  std::uint32_t depth = 1;  // read: 0 for the root, 1 for its children, ...
  bool gone = false;        // removed, or below a child of the root that was replaced or removed
  std::size_t position;
  ReportRule* record = nullptr;               // what a merge placed, held by the document
  std::vector<RuleElement*>* list = nullptr;  // the index's list that holds it, if any
};

class RuleDocument {
 public:
  // How the text handed to the constructor is encoded.
  enum class Encoding {
    kDeclared,  // bytes, as their byte-order mark or XML declaration says (a file)
    kUtf8,      // Unicode text already, whatever the declaration says (a database)
  };
  using KeyList = RuleIndex::KeyList;
  using Attributes = std::vector<std::pair<std::string, std::string>>;

  // Reads `text`; an empty text gives the document without rules. `name` names the document in
  // messages. `keys` are the keys of the lookups to come, (practiceCode, ruleId); empty for
  // any. Throws base::Exception "The rule document has no root element: <name> does not parse:
  // <reason>" when the text is no well-formed XML.
  RuleDocument(std::string text, Encoding encoding, const std::string& name, KeyList keys = {});
  // The same for a text a store read, which stays where the store read it.
  RuleDocument(store::SharedText text, Encoding encoding, const std::string& name,
               KeyList keys = {});
  RuleDocument(RuleDocument&&) noexcept;
  RuleDocument& operator=(RuleDocument&&) noexcept;
  ~RuleDocument();

  // Every `rule` element, at any depth, whose ruleId equals `rule_id` and whose practiceCode
  // equals `practice_code`, compared exactly as data, in document order. An element lacking
  // either attribute never matches. Valid until the document changes.
  std::span<RuleElement* const> Find(std::string_view practice_code, std::string_view rule_id);
  // Whether Find answers for this key from what the load noted, without scanning the text again.
  bool Covers(std::string_view practice_code, std::string_view rule_id) const;

  // What `element` holds: its attributes in order, and the rule they make (ReadRuleAttributes,
  // which throws base::EConvertError for a permission that is no number).
  Attributes AttributesOf(const RuleElement& element) const;
  ReportRule Read(const RuleElement& element) const;
  // Whether `element` holds anything: elements, text, comments.
  bool HasContent(const RuleElement& element) const;

  // Appends an element built from every field of `rule` as the last child of the root.
  void Add(ReportRule rule);
  // Puts an element built from every field of `rule` in the place of `element`, which keeps
  // nothing. Throws "The node to be replaced is not a child of this node: the rule sits below
  // <g>, not directly below <ReportEvents>" when `element` is not a child of the root.
  void Replace(RuleElement& element, const ReportRule& rule);
  // Removes `element`. Throws as Replace does ("The node to be removed ...").
  void Remove(RuleElement& element);

  // Whether Add, Replace or Remove changed the document since it was read.
  bool changed() const { return changed_; }

  // The whole document as UTF-8 text: the text it was read from, changed only where rules were
  // added, replaced or removed (xml::XmlDocument::Write says exactly how). Write hands it to
  // `sink` piece by piece, as it is made.
  std::string Text() const;
  void Write(const std::function<void(std::string_view)>& sink) const;

 private:
  // Notes the rule element of `view` while the text is scanned, when the index covers its key.
  void Note(const xml::ElementView& view);
  // A new element for the rule element of `view`, as the text holds it.
  RuleElement& ReadElement(const xml::ElementView& view);
  // The rules appended and not removed since, as the text's writer takes them; `records` holds
  // what they point to.
  xml::NewElements Appended(std::vector<const ReportRule*>& records) const;
  // Where `element` stands in document order, for the lists of the index.
  static std::size_t OrderOf(const RuleElement& element);
  // Puts `element`, placed by a merge, into the index under its record's key.
  void Placed(RuleElement& element);
  // Takes `element` and every noted element below it out of the index.
  void Forget(RuleElement& element);
  // Throws `failure` followed by where `element` sits when it is not a child of the root.
  void RequireChildOfRoot(const RuleElement& element, std::string_view failure) const;
  // What Find gives for a key the index does not cover, found by a scan of the text.
  std::span<RuleElement* const> Walk(const RuleIndex::Key& key);

  xml::ScannedDocument text_;
  KeyList keys_;  // the index's keys point into them; empty: any
  RuleIndex index_;
  std::deque<RuleElement> elements_;  // every element given out; a deque does not move them
  // The records of the elements a merge placed: of the size of an update's records, whose memory
  // a merge frees as it takes them, so that the document's take that memory again.
  std::deque<ReportRule> records_;
  std::map<std::size_t, std::string> parents_;  // of the rules read below a child of the root
  std::vector<RuleElement*> nested_;            // those noted below a child of the root
  std::vector<RuleElement*> appended_;          // in order, removed ones included
  std::map<std::size_t, RuleElement*> edited_children_;  // by position; null when removed
  std::vector<RuleElement*> walked_;                     // what the last Walk found
  bool changed_ = false;
};

// The one element of `found`, the elements of the key (`practice_code`, `rule_id`). Throws
// "Rule not found" when it is empty and, when it holds several, "More than one rule found"
// followed by the key: `More than one rule found: practiceCode "P1", ruleId "D"`.
RuleElement& OnlyRule(std::span<RuleElement* const> found, std::string_view practice_code,
                      std::string_view rule_id);

}  // namespace rules
