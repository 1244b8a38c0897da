#include "rules/rule_document.h"

#include <utility>

#include "base/exceptions.h"
#include "base/quote.h"

namespace rules {

RuleDocument::RuleDocument(std::string text, Encoding encoding, const std::string& name,
                           RuleIndex::KeyList keys)
    : document_(std::make_unique<xml::XmlDocument>()), keys_(std::move(keys)) {
  if (!keys_.empty()) {
    // The index is gathered while the load checks the tree, which has each element in hand
    // anyway.
    index_ = std::make_unique<RuleIndex>(&keys_);
    document_->VisitElementsOnLoad([this](pugi::xml_node element) { index_->Add(element); });
  }
  bool loaded;
  if (text.empty()) {
    loaded = document_->LoadXml(kEmptyRuleDocument);
  } else if (encoding == Encoding::kUtf8) {
    loaded = document_->LoadXml(std::move(text));
  } else {
    loaded = document_->LoadBytes(std::move(text));
  }
  document_->VisitElementsOnLoad({});
  if (!loaded) {
    // Whoever keeps the document learns why, so that it can be mended.
    throw base::Exception("The rule document has no root element: " + name +
                          " does not parse: " + document_->LoadError());
  }
}

RuleDocument::RuleDocument(RuleDocument&&) noexcept = default;
RuleDocument& RuleDocument::operator=(RuleDocument&&) noexcept = default;
RuleDocument::~RuleDocument() = default;

std::span<const pugi::xml_node> RuleDocument::Find(std::string_view practice_code,
                                                   std::string_view rule_id) {
  if (added_keys_.contains({practice_code, rule_id})) BuildAdded();
  if (!index_) {
    // Without a list of keys, the first lookup walks the document once, as building the index
    // would; the second builds the index, so that a merge of many rules walks it once more in
    // all.
    if (!scanned_once_) {
      scanned_once_ = true;
      found_ = RuleIndex::Scan(document_->DocumentElement().root(), practice_code, rule_id);
      return found_;
    }
    index_ = std::make_unique<RuleIndex>(document_->DocumentElement().root());
  }
  if (index_->Covers(practice_code, rule_id)) return index_->Find(practice_code, rule_id);
  found_ = RuleIndex::Scan(document_->DocumentElement().root(), practice_code, rule_id);
  return found_;
}

void RuleDocument::Add(ReportRule rule) {
  const ReportRule& kept = added_.emplace_back(std::move(rule));
  added_keys_.insert({kept.practice_code, kept.rule_id});
  changed_ = true;
}

void RuleDocument::BuildAdded() {
  for (const ReportRule& rule : added_) {
    pugi::xml_node placed = document_->AppendElement(kRuleElementName);
    WriteRuleAttributes(rule, placed);
    if (index_) index_->Placed(placed);
  }
  added_keys_.clear();
  added_.clear();
}

xml::AppendedElements RuleDocument::Appended() const {
  return {added_.size(), kRuleElementName, [this](std::size_t number, pugi::xml_node element) {
            WriteRuleAttributes(added_[number], element);
          }};
}

void RuleDocument::Replace(pugi::xml_node element, const ReportRule& rule) {
  RequireChildOfRoot(element, "The node to be replaced is not a child of this node");
  // The index forgets the old element and what it holds while they still exist.
  if (index_) index_->Forget(element);
  pugi::xml_node placed = document_->ReplaceChild(element, kRuleElementName);
  WriteRuleAttributes(rule, placed);
  changed_ = true;
  if (index_) index_->Placed(placed);
}

void RuleDocument::Remove(pugi::xml_node element) {
  RequireChildOfRoot(element, "The node to be removed is not a child of this node");
  if (index_) index_->Forget(element);
  document_->RemoveChild(element);
  changed_ = true;
}

void RuleDocument::RequireChildOfRoot(pugi::xml_node element, std::string_view failure) const {
  const pugi::xml_node root = Root();
  if (element.parent() == root) return;
  // Only the root's children are rules that can be changed; the message says where this one is.
  std::string message(failure);
  if (element.parent() && element.parent().type() == pugi::node_element) {
    message += std::string(": the rule sits below <") + element.parent().name() +
               ">, not directly below <" + root.name() + ">";
  }
  throw base::Exception(message);
}

pugi::xml_node OnlyRule(std::span<const pugi::xml_node> found, std::string_view practice_code,
                        std::string_view rule_id) {
  if (found.empty()) throw base::Exception("Rule not found");
  if (found.size() > 1) {
    throw base::Exception("More than one rule found: practiceCode \"" +
                          base::BoundedQuote(practice_code) + "\", ruleId \"" +
                          base::BoundedQuote(rule_id) + "\"");
  }
  return found.front();
}

}  // namespace rules
