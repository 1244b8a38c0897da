/*
 * Keeps a rule document as its source text plus a set of edits, and answers lookups by key over
 * both. Loading scans the text once while Note files matching rule elements in the index. Find
 * answers from there or, for a key the index does not cover, has Walk scan again and combine the
 * text with the edits. Add, Replace and Remove hand the change to text_ or keep it in appended_,
 * then bring the index into step so that later lookups see it. Text and Write pass the appended
 * records to the text's writer only when output is made.
 */
#include "rules/rule_document.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/exceptions.h"
#include "base/quote.h"

namespace rules {

namespace {

// These two must match the spellings that report_rule.cc writes; otherwise rules written by a
// merge would not be found after the next load.
constexpr char kRuleIdAttribute[] = "ruleId";
constexpr char kPracticeCodeAttribute[] = "practiceCode";

// The key of a rule element of `view`, when it is one and has both attributes.
bool KeyOf(const xml::ElementView& view, RuleIndex::Key& key) {
  if (view.name != kRuleElementName) return false;
  // One pass over the attributes, which ends where both are found: a stored rule has fifteen,
  // and writes its key first.
  const std::string_view* practice_code = nullptr;
  const std::string_view* rule_id = nullptr;
  for (const xml::AttributeView& attribute : view.attributes) {
    if (practice_code == nullptr && attribute.name == kPracticeCodeAttribute) {
      practice_code = &attribute.value;
    } else if (rule_id == nullptr && attribute.name == kRuleIdAttribute) {
      rule_id = &attribute.value;
    }
    if (practice_code != nullptr && rule_id != nullptr) break;
  }
  if (practice_code == nullptr || rule_id == nullptr) return false;
  // The key only views the attribute values, so it must not outlive the text behind them.
  key = {*practice_code, *rule_id};
  return true;
}

RuleIndex::Key KeyOf(const ReportRule& rule) { return {rule.practice_code, rule.rule_id}; }

}  // namespace

RuleDocument::RuleDocument(std::string text, Encoding encoding, const std::string& name,
                           KeyList keys)
    : RuleDocument(store::SharedText(std::move(text)), encoding, name, std::move(keys)) {}

// keys_ is declared before index_ and is therefore filled first, since the index views its
// strings. An empty list becomes null, which means every key rather than none.
RuleDocument::RuleDocument(store::SharedText text, Encoding encoding, const std::string& name,
                           KeyList keys)
    : keys_(std::move(keys)), index_(keys_.empty() ? nullptr : &keys_) {
  const xml::ElementVisitor note = [this](const xml::ElementView& view) { Note(view); };
  bool loaded;
  if (text.View().empty()) {
    loaded = text_.LoadXml(kEmptyRuleDocument, note);
  } else if (encoding == Encoding::kUtf8 && text.Keeper()) {
    // With a keeper the text is scanned where it lies; without one the string itself is handed
    // over.
    loaded = text_.LoadXml(text.View(), text.Keeper(), note);
  } else if (encoding == Encoding::kUtf8) {
    loaded = text_.LoadXml(std::move(text).TakeString(), note);
  } else {
    loaded = text_.LoadBytes(std::move(text).TakeString(), note);
  }
  if (!loaded) {
    // Whoever keeps the document learns why, so that it can be mended.
    throw base::Exception("The rule document has no root element: " + name +
                          " does not parse: " + text_.LoadError());
  }
}

// Moving hands over the storage of the containers, so the index's views and the pointers between
// elements still point at live objects.
RuleDocument::RuleDocument(RuleDocument&&) noexcept = default;
RuleDocument& RuleDocument::operator=(RuleDocument&&) noexcept = default;
RuleDocument::~RuleDocument() = default;

// Elements are pushed at the end of their list without sorting, which relies on the scan meeting
// them in document order. A key outside the index's list costs no element.
void RuleDocument::Note(const xml::ElementView& view) {
  RuleIndex::Key key;
  if (!KeyOf(view, key)) return;
  std::vector<RuleElement*>* list = index_.ListOf(key);
  if (list == nullptr) return;
  RuleElement& element = ReadElement(view);
  // Remembered so that Forget can find it when the root's child around it is replaced or removed.
  if (view.depth > 1) nested_.push_back(&element);
  list->push_back(&element);
  element.list = list;
}

RuleElement& RuleDocument::ReadElement(const xml::ElementView& view) {
  RuleElement& element = elements_.emplace_back(RuleElement::Origin::kRead, view.position);
  element.depth = static_cast<std::uint32_t>(view.depth);
  if (view.depth > 1) parents_.try_emplace(view.position, view.parent);
  return element;
}

// A replaced element keeps its old position, so one at 400 still sorts between rules at 300 and
// 900. The first appended element has position 0 and sorts at half the largest size_t, the next
// one just after it.
std::size_t RuleDocument::OrderOf(const RuleElement& element) {
  // Appended elements come after everything the text holds, in the order they came.
  if (element.origin == RuleElement::Origin::kAppended)
    return std::numeric_limits<std::size_t>::max() / 2 + element.position;
  return element.position;
}

bool RuleDocument::Covers(std::string_view practice_code, std::string_view rule_id) const {
  return index_.Covers({practice_code, rule_id});
}

// A covered key without elements gives an empty span and no scan. For other keys the span views
// walked_, which the next such lookup overwrites.
std::span<RuleElement* const> RuleDocument::Find(std::string_view practice_code,
                                                 std::string_view rule_id) {
  const RuleIndex::Key key{practice_code, rule_id};
  if (!index_.Covers(key)) return Walk(key);
  return index_.Find(key);
}

std::span<RuleElement* const> RuleDocument::Walk(const RuleIndex::Key& key) {
  walked_.clear();
  // What the text holds of the key, but for the children of the root that were replaced or
  // removed and what they held; their replacements and the appended elements are the merge's.
  std::vector<std::pair<std::size_t, RuleElement*>> found;
  text_.VisitElements([&](const xml::ElementView& view) {
    RuleIndex::Key its;
    if (!KeyOf(view, its) || its != key) return;
    const std::size_t child = text_.RootChildHolding(view.position);
    // A removed child has a null entry here, so it is skipped just as a replaced one is.
    if (edited_children_.contains(child)) return;
    RuleElement& element = ReadElement(view);
    found.emplace_back(OrderOf(element), &element);
  });
  for (const auto& [position, element] : edited_children_) {
    // The record's key decides, since a replacement may carry another key than the element it
    // displaced.
    if (element != nullptr && KeyOf(*element->record) == key)
      found.emplace_back(OrderOf(*element), element);
  }
  for (RuleElement* element : appended_) {
    if (!element->gone && KeyOf(*element->record) == key)
      found.emplace_back(OrderOf(*element), element);
  }
  // The three sources are each gathered separately, so a replacement at 400 may follow a text rule
  // at 900 until this sort.
  std::sort(found.begin(), found.end());
  for (const auto& [order, element] : found) walked_.push_back(element);
  return walked_;
}

// A read element gives its attributes as stored, a placed one as they will be written: permission
// "05" becomes "5" once replaced.
RuleDocument::Attributes RuleDocument::AttributesOf(const RuleElement& element) const {
  if (element.record) {
    Attributes attributes;
    for (auto& [name, text] : RuleAttributeTexts(*element.record))
      attributes.emplace_back(name, std::move(text));
    return attributes;
  }
  return text_.AttributesAt(element.position);
}

ReportRule RuleDocument::Read(const RuleElement& element) const {
  if (element.record) return *element.record;
  return ReadRule(text_.AttributesAt(element.position));
}

bool RuleDocument::HasContent(const RuleElement& element) const {
  return !element.record && text_.HasChildNodes(element.position);
}

// The ordinal is taken before the element joins appended_, so the first gets 0. The element must
// have its record before Placed, which takes the key from it.
void RuleDocument::Add(ReportRule rule) {
  RuleElement& element = elements_.emplace_back(RuleElement::Origin::kAppended, appended_.size());
  element.record = &records_.emplace_back(std::move(rule));
  appended_.push_back(&element);
  Placed(element);
  changed_ = true;
}

void RuleDocument::Placed(RuleElement& element) {
  std::vector<RuleElement*>* list = index_.ListOf(KeyOf(*element.record));
  if (list == nullptr) return;
  const std::size_t order = OrderOf(element);
  // Inserting by order keeps the list sorted: with elements at 100 and 900, one replaced at 400
  // goes between them.
  list->insert(std::upper_bound(
                   list->begin(), list->end(), order,
                   [](std::size_t at, const RuleElement* other) { return at < OrderOf(*other); }),
               &element);
  element.list = list;
}

void RuleDocument::Forget(RuleElement& element) {
  if (element.list != nullptr) std::erase(*element.list, &element);
  element.list = nullptr;
  if (element.origin != RuleElement::Origin::kRead) return;
  // What the text holds below a child of the root goes with it.
  std::erase_if(nested_, [&](RuleElement* inner) {
    // Nested elements may be filed under other keys, so each leaves its own list and is marked
    // gone, which makes a later Replace or Remove of it throw.
    if (text_.RootChildHolding(inner->position) != element.position) return false;
    if (inner->list != nullptr) std::erase(*inner->list, inner);
    inner->list = nullptr;
    inner->gone = true;
    return true;
  });
}

void RuleDocument::Replace(RuleElement& element, const ReportRule& rule) {
  // Checked before anything changes, so a refused call leaves the document as it was.
  RequireChildOfRoot(element, "The node to be replaced is not a child of this node");
  if (element.origin != RuleElement::Origin::kAppended)
    text_.Replace(element.position, kRuleElementName, RuleAttributeTexts(rule));
  // The index forgets the old element and what it holds while they still exist.
  Forget(element);
  // Only after Forget, which drops nested elements just for an element whose origin is still
  // kRead.
  if (element.origin == RuleElement::Origin::kRead) {
    element.origin = RuleElement::Origin::kReplaced;
    edited_children_[element.position] = &element;
  }
  if (element.record != nullptr) {
    *element.record = rule;
  } else {
    element.record = &records_.emplace_back(rule);
  }
  // Files the element under the new record's key, which may differ from the one it was forgotten
  // under.
  Placed(element);
  changed_ = true;
}

void RuleDocument::Remove(RuleElement& element) {
  RequireChildOfRoot(element, "The node to be removed is not a child of this node");
  if (element.origin != RuleElement::Origin::kAppended) {
    text_.Remove(element.position);
    edited_children_[element.position] = nullptr;
  }
  Forget(element);
  // An appended element stays in appended_ with this mark, so the ordinals of later ones remain
  // unique; Walk and Appended pass over it.
  element.gone = true;
  changed_ = true;
}

// Replaced and appended elements pass, being children of the root by construction. A gone element,
// or the root itself, gets the bare message without a location.
void RuleDocument::RequireChildOfRoot(const RuleElement& element, std::string_view failure) const {
  if (element.gone) throw base::Exception(std::string(failure));
  if (element.origin != RuleElement::Origin::kRead || element.depth == 1) return;
  // Only the root's children are rules that can be changed; the message says where this one is.
  std::string message(failure);
  if (element.depth > 1) {
    message += ": the rule sits below <" + parents_.at(element.position) +
               ">, not directly below <" + std::string(text_.RootName()) + ">";
  }
  throw base::Exception(message);
}

// The returned callback refers to `records`, so the caller must keep that vector alive until
// writing ends.
xml::NewElements RuleDocument::Appended(std::vector<const ReportRule*>& records) const {
  records.reserve(appended_.size());
  for (const RuleElement* element : appended_) {
    if (!element->gone) records.push_back(element->record);
  }
  return {records.size(), kRuleElementName,
          [&records](std::size_t number) { return RuleAttributeTexts(*records[number]); }};
}

std::string RuleDocument::Text() const {
  std::vector<const ReportRule*> records;
  return text_.Xml(Appended(records));
}

void RuleDocument::Write(const std::function<void(std::string_view)>& sink) const {
  std::vector<const ReportRule*> records;
  text_.Write(sink, Appended(records));
}

// Duplicates are refused rather than resolved by taking the first, so a merge never changes an
// arbitrary one of them.
RuleElement& OnlyRule(std::span<RuleElement* const> found, std::string_view practice_code,
                      std::string_view rule_id) {
  if (found.empty()) throw base::Exception("Rule not found");
  if (found.size() > 1) {
    throw base::Exception("More than one rule found: practiceCode \"" +
                          base::BoundedQuote(practice_code) + "\", ruleId \"" +
                          base::BoundedQuote(rule_id) + "\"");
  }
  return *found.front();
}

}  // namespace rules
