#include "rules/rule_document.h"

#include "base/exceptions.h"

namespace rules {

void TReportEventConfigurationBase::RunInBracket(SaveAfterWork save,
                                                 const std::function<void()>& work) {
  Lock();
  // Not a scope guard: an Unlock that raises while another exception is on its way must
  // replace that exception, not end the process.
  try {
    Refresh();
    changed_ = false;
    try {
      work();
    } catch (...) {
      if (save == SaveAfterWork::kIfChanged && changed_) Save();
      throw;
    }
    if (save == SaveAfterWork::kYes || (save == SaveAfterWork::kIfChanged && changed_)) Save();
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
}

void TReportEventConfigurationBase::Inspect(const std::function<void()>& work) {
  Refresh();
  changed_ = false;
  work();
}

void TReportEventConfigurationBase::LoadRules(TOwnerList<TReportRule>& list,
                                              std::string_view filter) {
  RunInBracket(SaveAfterWork::kNo, [&] {
    std::string query = "//rule";
    query += filter;
    for (pugi::xml_node element : Document->SelectNodes(query)) list.Add(RuleFromNode(element));
  });
}

std::unique_ptr<TReportRule> TReportEventConfigurationBase::FindRule(
    const std::string& practice_code, const std::string& rule_id) {
  std::unique_ptr<TReportRule> rule;
  RunInBracket(SaveAfterWork::kNo,
               [&] { rule = RuleFromNode(FindRuleNode(practice_code, rule_id)); });
  return rule;
}

void TReportEventConfigurationBase::AddRule(const TReportRule& rule) {
  // Built before the lock is taken: it needs nothing of the stored document.
  xml::XmlElement element = RuleToNode(rule);
  RunInBracket(SaveAfterWork::kYes, [&] { AppendRuleNode(element); });
}

void TReportEventConfigurationBase::ReplaceRule(const TReportRule& rule) {
  RunInBracket(SaveAfterWork::kYes,
               [&] { ReplaceRuleNode(FindRuleNode(rule.practiceCode, rule.ruleId), rule); });
}

void TReportEventConfigurationBase::DeleteRule(const std::string& practice_code,
                                               const std::string& rule_id) {
  RunInBracket(SaveAfterWork::kYes, [&] { RemoveRuleNode(FindRuleNode(practice_code, rule_id)); });
}

std::span<const pugi::xml_node> TReportEventConfigurationBase::FindRuleNodes(
    const std::string& practice_code, const std::string& rule_id) {
  const std::string id = StripBraces(rule_id);
  const std::uint64_t load = Document->LoadCount();
  // An index gathered while a load failed holds elements that went with it.
  if (!index_ || index_load_count_ != load || !Document->LoadError().empty()) {
    // Without a list of keys, the first lookup after a load walks the document once, as
    // building the index would; the second builds the index, so that a merge of many rules
    // walks it once more in all.
    if (expected_.empty() && scan_load_count_ != load) {
      scan_load_count_ = load;
      scanned_ = RuleIndex::Scan(Document->DocumentElement().root(), practice_code, id);
      return scanned_;
    }
    BuildIndex();
  }
  if (index_->Covers(practice_code, id)) return index_->Find(practice_code, id);
  scanned_ = RuleIndex::Scan(Document->DocumentElement().root(), practice_code, id);
  return scanned_;
}

void TReportEventConfigurationBase::ExpectLookups(
    const std::vector<std::pair<std::string, std::string>>& keys) {
  index_.reset();  // its keys may point into the old list
  expected_.clear();
  expected_.reserve(keys.size());
  for (const auto& [practice_code, rule_id] : keys) {
    expected_.emplace_back(practice_code, StripBraces(rule_id));
  }
  if (expected_.empty()) {
    Document->VisitElementsOnLoad({});
    return;
  }
  // The index of the next load is gathered while the load checks the tree, which has each
  // element in hand anyway.
  Document->VisitElementsOnLoad([this](pugi::xml_node element) {
    const std::uint64_t load = Document->LoadCount();
    if (!index_ || index_load_count_ != load) {
      index_.reset();  // its handles point into a tree that is gone
      index_ = std::make_unique<RuleIndex>(&expected_);
      index_load_count_ = load;
    }
    index_->Add(element);
  });
}

pugi::xml_node TReportEventConfigurationBase::OnlyRuleNode(std::span<const pugi::xml_node> found,
                                                           const std::string& practice_code,
                                                           const std::string& rule_id) {
  if (found.empty()) throw base::Exception("Rule not found");
  if (found.size() > 1) {
    throw base::Exception("More than one rule found: practiceCode \"" + practice_code +
                          "\", ruleId \"" + StripBraces(rule_id) + "\"");
  }
  return found.front();
}

pugi::xml_node TReportEventConfigurationBase::FindRuleNode(const std::string& practice_code,
                                                           const std::string& rule_id) {
  return OnlyRuleNode(FindRuleNodes(practice_code, rule_id), practice_code, rule_id);
}

void TReportEventConfigurationBase::AppendRuleNode(const xml::XmlElement& element) {
  pugi::xml_node placed = Document->AppendChild(RootElement(), element);
  changed_ = true;
  if (index_) index_->Placed(placed);
}

void TReportEventConfigurationBase::ReplaceRuleNode(pugi::xml_node old_element,
                                                    const TReportRule& rule) {
  ReplaceRuleNode(old_element, RuleToNode(rule));
}

void TReportEventConfigurationBase::ReplaceRuleNode(pugi::xml_node old_element,
                                                    const xml::XmlElement& element) {
  pugi::xml_node root = RootElement();
  RequireChildOfRoot(old_element, root, "The node to be replaced is not a child of this node");
  // The index forgets the old element and what it holds while they still exist.
  if (index_) index_->Forget(old_element);
  pugi::xml_node placed = Document->ReplaceChild(root, element, old_element);
  changed_ = true;
  if (index_) index_->Placed(placed);
}

void TReportEventConfigurationBase::RemoveRuleNode(pugi::xml_node element) {
  pugi::xml_node root = RootElement();
  RequireChildOfRoot(element, root, "The node to be removed is not a child of this node");
  if (index_) index_->Forget(element);
  Document->RemoveChild(root, element);
  changed_ = true;
}

std::unique_ptr<TReportRule> TReportEventConfigurationBase::RuleFromNode(pugi::xml_node element) {
  auto rule = std::make_unique<TReportRule>();
  ReadRuleAttributes(element, *rule);
  return rule;
}

xml::XmlElement TReportEventConfigurationBase::RuleToNode(const TReportRule& rule) const {
  xml::XmlElement element = Document->CreateElement(kRuleElementName);
  WriteRuleAttributes(rule, element.Node());
  return element;
}

void TReportEventConfigurationBase::RequireChildOfRoot(pugi::xml_node element, pugi::xml_node root,
                                                       std::string_view failure) {
  if (element.parent() == root) return;
  // Only the root's children are rules that can be changed; the message says where this one is.
  std::string message(failure);
  if (element.parent() && element.parent().type() == pugi::node_element) {
    message += std::string(": the rule sits below <") + element.parent().name() +
               ">, not directly below <" + root.name() + ">";
  }
  throw base::Exception(message);
}

void TReportEventConfigurationBase::BuildIndex() {
  index_.reset();  // the old one's handles point into a tree that is gone
  index_ = std::make_unique<RuleIndex>(Document->DocumentElement().root(),
                                       expected_.empty() ? nullptr : &expected_);
  index_load_count_ = Document->LoadCount();
}

pugi::xml_node TReportEventConfigurationBase::RootElement() const {
  pugi::xml_node root = Document->DocumentElement();
  if (!root) {
    // A document that did not load says why, so that whoever keeps it can mend it.
    std::string message = "The rule document has no root element";
    const std::string& reason = Document->LoadError();
    if (!reason.empty()) {
      const std::string name = DocumentName();
      message += ": " + (name.empty() ? reason : name + " does not parse: " + reason);
    }
    throw base::Exception(message);
  }
  return root;
}

}  // namespace rules
