/*
 * Runs each rule operation as one bracket of Lock, Refresh, the work, Save if asked, and Unlock.
 * Inside it, lookups turn a practice code and rule id into an element, and the node methods change
 * the tree in Document. Those methods take no lock themselves, so they count on an open bracket.
 * Refresh reloads Document, so an element found in one bracket must not be kept for the next.
 */
#include "config/rule_document.h"

#include "platform/exceptions.h"

namespace config {

namespace {

// The key values are passed as XPath variables, so quotes and brackets in them are data and
// never part of the query.
constexpr char kFindRuleQuery[] = "//rule[@ruleId = $ruleId and @practiceCode = $practiceCode]";

void SetVariable(pugi::xpath_variable_set& variables, const char* name, const std::string& value) {
  if (!variables.set(name, value.c_str())) {
    throw platform::Exception(std::string("Cannot set the XPath variable ") + name);
  }
}

}  // namespace

// A throw from Refresh, the work or Save skips the steps that are left: when DeleteRule finds no
// rule, Save never runs and the stored text stays as it was. Lock stands before the try, so a Lock
// that throws is not followed by Unlock.
void TReportEventConfigurationBase::RunInBracket(SaveAfterWork save,
                                                 const std::function<void()>& work) {
  Lock();
  // Not a scope guard: an Unlock that raises while another exception is on its way must
  // replace that exception, not end the process.
  try {
    Refresh();
    work();
    if (save == SaveAfterWork::kYes) Save();
  } catch (...) {
    Unlock();
    throw;
  }
  // Kept out of the try, so that a throw from this Unlock does not run the handler's Unlock too.
  Unlock();
}

void TReportEventConfigurationBase::LoadRules(TOwnerList<TReportRule>& list,
                                              std::string_view filter) {
  // The filter is appended as XPath text: "[@ruleId='7']" gives "//rule[@ruleId='7']", and an
  // empty one selects every rule. The list is not cleared first, and rules added before a failed
  // conversion stay in it.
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
  platform::XmlElement element = RuleToNode(rule);
  RunInBracket(SaveAfterWork::kYes, [&] { AppendRuleNode(element); });
}

// The rule's own key picks the element, so this cannot move a stored rule to another key.
void TReportEventConfigurationBase::ReplaceRule(const TReportRule& rule) {
  RunInBracket(SaveAfterWork::kYes,
               [&] { ReplaceRuleNode(FindRuleNode(rule.practiceCode, rule.ruleId), rule); });
}

void TReportEventConfigurationBase::DeleteRule(const std::string& practice_code,
                                               const std::string& rule_id) {
  RunInBracket(SaveAfterWork::kYes, [&] { RemoveRuleNode(FindRuleNode(practice_code, rule_id)); });
}

std::vector<pugi::xml_node> TReportEventConfigurationBase::FindRuleNodes(
    const std::string& practice_code, const std::string& rule_id) const {
  pugi::xpath_variable_set variables;
  SetVariable(variables, "ruleId", StripBraces(rule_id));
  SetVariable(variables, "practiceCode", practice_code);
  return Document->SelectNodes(kFindRuleQuery, &variables);
}

// Refuses duplicates instead of taking the first, so that a replace or delete never hits an
// arbitrary one of two rules with the same key.
pugi::xml_node TReportEventConfigurationBase::OnlyRuleNode(
    const std::vector<pugi::xml_node>& found) {
  if (found.empty()) throw platform::Exception("Rule not found");
  if (found.size() > 1) throw platform::Exception("More than one rule found");
  return found.front();
}

pugi::xml_node TReportEventConfigurationBase::FindRuleNode(const std::string& practice_code,
                                                           const std::string& rule_id) const {
  return OnlyRuleNode(FindRuleNodes(practice_code, rule_id));
}

void TReportEventConfigurationBase::AppendRuleNode(const platform::XmlElement& element) {
  Document->AppendChild(RootElement(), element);
}

void TReportEventConfigurationBase::ReplaceRuleNode(pugi::xml_node old_element,
                                                    const TReportRule& rule) {
  Document->ReplaceChild(RootElement(), RuleToNode(rule), old_element);
}

void TReportEventConfigurationBase::RemoveRuleNode(pugi::xml_node element) {
  Document->RemoveChild(RootElement(), element);
}

std::unique_ptr<TReportRule> TReportEventConfigurationBase::RuleFromNode(pugi::xml_node element) {
  auto rule = std::make_unique<TReportRule>();
  ReadRuleAttributes(element, *rule);
  return rule;
}

platform::XmlElement TReportEventConfigurationBase::RuleToNode(const TReportRule& rule) const {
  platform::XmlElement element = Document->CreateElement(kRuleElementName);
  WriteRuleAttributes(rule, element.Node());
  return element;
}

// When the stored text did not parse, AddRule fails here, before Save, so that text is not
// overwritten.
pugi::xml_node TReportEventConfigurationBase::RootElement() const {
  pugi::xml_node root = Document->DocumentElement();
  if (!root) throw platform::Exception("The rule document has no root element");
  return root;
}

}  // namespace config
