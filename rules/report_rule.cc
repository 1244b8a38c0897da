#include "rules/report_rule.h"

#include <cstdint>
#include <iterator>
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

// The text attribute named exactly `name` (letter case counts); null for another name.
const TextAttribute* TextAttributeNamed(std::string_view name) {
  for (const TextAttribute& a : kTextAttributes) {
    if (name == a.name) return &a;
  }
  return nullptr;
}

}  // namespace

void ReadRuleAttributes(std::span<const xml::AttributeView> attributes, ReportRule& rule) {
  for (const TextAttribute& a : kTextAttributes) (rule.*a.field).clear();
  const xml::AttributeView* permission = nullptr;
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    const xml::AttributeView& attribute = attributes[i];
    // Rules are mostly written with their attributes in this order: the name in its place is
    // tried first.
    const TextAttribute* text =
        i < std::size(kTextAttributes) && attribute.name == kTextAttributes[i].name
            ? &kTextAttributes[i]
            : TextAttributeNamed(attribute.name);
    if (text != nullptr) {
      (rule.*text->field).assign(attribute.value);
    } else if (attribute.name == kPermissionAttribute) {
      permission = &attribute;
    }
  }
  // Only the low 8 bits are kept: 300 reads as 44, -1 as 255.
  try {
    rule.permission =
        permission == nullptr ? 0 : static_cast<std::uint8_t>(base::StrToInt(permission->value));
  } catch (const base::EConvertError& e) {
    // Which rule and which attribute, so that whoever keeps the document can find it.
    throw base::EConvertError(e.Message() + ": the permission of the rule with ruleId \"" +
                              base::BoundedQuote(rule.rule_id) + "\" and practiceCode \"" +
                              base::BoundedQuote(rule.practice_code) + "\"");
  }
}

ReportRule ReadRule(std::span<const xml::AttributeView> attributes) {
  ReportRule rule;
  ReadRuleAttributes(attributes, rule);
  return rule;
}

ReportRule ReadRule(const std::vector<std::pair<std::string, std::string>>& attributes) {
  std::vector<xml::AttributeView> views;
  views.reserve(attributes.size());
  for (const auto& [name, value] : attributes) views.push_back({name, value});
  return ReadRule(views);
}

xml::AttributeTexts RuleAttributeTexts(const ReportRule& rule) {
  xml::AttributeTexts texts;
  texts.reserve(kRuleAttributeCount);
  for (const TextAttribute& a : kTextAttributes) {
    texts.emplace_back(a.name, rule.*a.field);
  }
  texts.emplace_back(kPermissionAttribute, std::to_string(rule.permission));
  return texts;
}

}  // namespace rules
