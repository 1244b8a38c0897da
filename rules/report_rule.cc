#include "rules/report_rule.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "base/exceptions.h"
#include "base/quote.h"
#include "base/str_to_int.h"

namespace rules {

namespace {

struct TextAttribute {
  const char* name;
  std::string ReportRule::*field;
};

// The text attributes in the order in which they are written; permission follows them.
constexpr TextAttribute kTextAttributes[] = {
    {"ruleId", &ReportRule::rule_id},
    {"practiceCode", &ReportRule::practice_code},
    {"project", &ReportRule::project},
    {"reportName", &ReportRule::report_name},
    {"reportId", &ReportRule::report_id},
    {"provider", &ReportRule::provider},
    {"friendlyFileName", &ReportRule::friendly_file_name},
    {"fileName", &ReportRule::file_name},
    {"preprocessor", &ReportRule::preprocessor},
    {"specialProcessing", &ReportRule::special_processing},
    {"removeSource", &ReportRule::remove_source},
    {"targetKey", &ReportRule::target_key},
    {"targetURL", &ReportRule::target_url},
    {"publicKey", &ReportRule::public_key},
};

// The attribute of `element` named exactly `name` (letter case counts), or an empty handle.
pugi::xml_attribute GetAttributeNode(pugi::xml_node element, const char* name) {
  return element.attribute(name);
}

// The attribute's value; the empty text when there is no such attribute.
std::string GetAttributeText(pugi::xml_node element, const char* name) {
  return GetAttributeNode(element, name).value();
}

// The attribute's value read by base::StrToInt; 0 when there is no such attribute.
// Throws base::EConvertError when the value is no number.
std::int32_t GetAttributeInt(pugi::xml_node element, const char* name) {
  pugi::xml_attribute attribute = GetAttributeNode(element, name);
  if (!attribute) return 0;
  return base::StrToInt(attribute.value());
}

// Sets the attribute's value. An existing attribute keeps its place; a new one is added after
// the others. Throws base::Exception when `element` cannot hold attributes.
void SetAttributeText(pugi::xml_node element, const char* name, std::string_view text) {
  pugi::xml_attribute attribute = GetAttributeNode(element, name);
  if (!attribute) attribute = element.append_attribute(name);
  if (!attribute || !attribute.set_value(text.data(), text.size())) {
    throw base::Exception(std::string("Cannot set the attribute ") + name + " of node \"" +
                          element.name() + "\"");
  }
}

}  // namespace

void ReadRuleAttributes(pugi::xml_node element, ReportRule& rule) {
  for (const TextAttribute& a : kTextAttributes) {
    rule.*a.field = GetAttributeText(element, a.name);
  }
  // Only the low 8 bits are kept: 300 reads as 44, -1 as 255.
  try {
    rule.permission = static_cast<std::uint8_t>(GetAttributeInt(element, kPermissionAttribute));
  } catch (const base::EConvertError& e) {
    // Which rule and which attribute, so that whoever keeps the document can find it.
    throw base::EConvertError(e.Message() + ": the permission of the rule with ruleId \"" +
                              base::BoundedQuote(GetAttributeText(element, "ruleId")) +
                              "\" and practiceCode \"" +
                              base::BoundedQuote(GetAttributeText(element, "practiceCode")) + "\"");
  }
}

ReportRule ReadRule(pugi::xml_node element) {
  ReportRule rule;
  ReadRuleAttributes(element, rule);
  return rule;
}

std::vector<std::pair<const char*, std::string>> RuleAttributeTexts(const ReportRule& rule) {
  std::vector<std::pair<const char*, std::string>> texts;
  texts.reserve(kRuleAttributeCount);
  for (const TextAttribute& a : kTextAttributes) {
    texts.emplace_back(a.name, rule.*a.field);
  }
  texts.emplace_back(kPermissionAttribute, std::to_string(rule.permission));
  return texts;
}

void WriteRuleAttributes(const ReportRule& rule, pugi::xml_node element) {
  for (const auto& [name, text] : RuleAttributeTexts(rule)) SetAttributeText(element, name, text);
}

}  // namespace rules
