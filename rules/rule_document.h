// A rule document: an XML document whose root ReportEvents holds one `rule` element per report
// rule, a rule being identified by its ruleId and practiceCode attributes; with the rule
// operations that a merge makes on it in memory.
//
// A RuleDocument owns its tree and the index of its rules by key. Rules are looked up by key:
// with the keys that lookups will ask for given at construction, the index holds only those and
// is gathered while the load checks the tree, so a large document is walked once; without, the
// first lookup walks the document and a second builds an index of every rule. Either way a
// lookup finds exactly what the XPath //rule[@ruleId = $id and @practiceCode = $code] finds.
//
// Nodes it gives out are pugixml handles into its tree, valid while it lives and until the rule
// they belong to is replaced or removed. One thread. Failures are exceptions carrying the message.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "rules/report_rule.h"
#include "rules/rule_index.h"
#include "xml/document.h"

namespace rules {

// The text of a rule document without rules, as it is written; it stands in for a document not
// yet stored.
inline constexpr char kEmptyRuleDocument[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ReportEvents />\n";

class RuleDocument {
 public:
  // How the text handed to the constructor is encoded.
  enum class Encoding {
    kDeclared,  // bytes, as their byte-order mark or XML declaration says (a file)
    kUtf8,      // Unicode text already, whatever the declaration says (a database)
  };

  // Parses `text`; an empty text gives the document without rules. `name` names the document in
  // messages. `keys` are the keys of the lookups to come, (practiceCode, ruleId); empty for
  // any. Throws base::Exception "The rule document has no root element: <name> does not parse:
  // <reason>" when the text is no well-formed XML.
  RuleDocument(std::string text, Encoding encoding, const std::string& name,
               RuleIndex::KeyList keys = {});
  RuleDocument(RuleDocument&&) noexcept;
  RuleDocument& operator=(RuleDocument&&) noexcept;
  ~RuleDocument();

  // Every `rule` element, at any depth, whose ruleId equals `rule_id` and whose practiceCode
  // equals `practice_code`, compared exactly as data, in document order. An element lacking
  // either attribute never matches. Valid until the document changes.
  std::span<const pugi::xml_node> Find(std::string_view practice_code, std::string_view rule_id);

  // Appends an element built from every field of `rule` as the last child of the root. The
  // document keeps the record and writes the element from it: it is built into the tree only
  // when a lookup asks for its key (an update that names a key twice), so that a merge of
  // hundreds of thousands of new rules does not hold each one twice, as a record and as a tree.
  void Add(ReportRule rule);
  // Puts an element built from every field of `rule` in the place of `element`, which keeps
  // nothing. Throws "The node to be replaced is not a child of this node: the rule sits below
  // <g>, not directly below <ReportEvents>" when `element` is not a child of the root.
  void Replace(pugi::xml_node element, const ReportRule& rule);
  // Removes `element`. Throws as Replace does ("The node to be removed ...").
  void Remove(pugi::xml_node element);

  // Whether Add, Replace or Remove changed the document since it was read.
  bool changed() const { return changed_; }

  // The whole document as UTF-8 text: the text it was read from, changed only where rules were
  // added, replaced or removed (xml::XmlDocument::Write says exactly how). Write hands it to
  // `sink` piece by piece, as it is made.
  std::string Text() const { return document_->Xml(Appended()); }
  void Write(const std::function<void(std::string_view)>& sink) const {
    document_->Write(sink, Appended());
  }

  // The tree, with every rule added so far built into it.
  const xml::XmlDocument& tree() {
    BuildAdded();
    return *document_;
  }

 private:
  pugi::xml_node Root() const { return document_->DocumentElement(); }
  // The rules added and not yet built into the tree, for the document's writer.
  xml::AppendedElements Appended() const;
  // Builds the rules added so far into the tree, in order.
  void BuildAdded();
  // Throws `failure` followed by where `element` sits when it is not a child of the root.
  void RequireChildOfRoot(pugi::xml_node element, std::string_view failure) const;

  // Owned through a pointer: the index's handles point into its tree, which must not move.
  std::unique_ptr<xml::XmlDocument> document_;
  RuleIndex::KeyList keys_;            // the index points into them; empty: any
  std::unique_ptr<RuleIndex> index_;   // null until a lookup needs one
  bool scanned_once_ = false;          // a lookup walked the document instead of indexing it
  std::vector<pugi::xml_node> found_;  // what the last lookup by a walk found
  bool changed_ = false;
  // Rules added and not yet in the tree, in order, and their keys, which point into them: a
  // deque does not move what it holds.
  std::deque<ReportRule> added_;
  std::unordered_set<RuleIndex::Key, RuleIndex::KeyHash> added_keys_;
};

// The one element of `found`, the elements of the key (`practice_code`, `rule_id`). Throws
// "Rule not found" when it is empty and, when it holds several, "More than one rule found"
// followed by the key: `More than one rule found: practiceCode "P1", ruleId "D"`.
pugi::xml_node OnlyRule(std::span<const pugi::xml_node> found, std::string_view practice_code,
                        std::string_view rule_id);

}  // namespace rules
