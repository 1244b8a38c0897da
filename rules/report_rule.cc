/*
 * Converts `rule` elements to ReportRule records and back, driven by one table that pairs each
 * text attribute with its field and its brace handling, so both directions agree. Permission, the
 * one number, is handled beside the table. Writing goes through the list that RuleAttributeTexts
 * builds, so that list is exactly what lands in the element. No state is kept between calls, and
 * records hold their own copies of the texts.
 */
#include "rules/report_rule.h"

#include "base/exceptions.h"
#include "base/quote.h"
#include "base/str_to_int.h"

namespace rules {

namespace {

// The member pointer lets one loop reach each text field; a text field without a row in the table
// is neither read nor written.
struct TextAttribute {
  const char* name;
  std::string ReportRule::*field;
  bool braced;  // held with braces, written without
};

// The text attributes in the order in which they are written; permission follows them.
constexpr TextAttribute kTextAttributes[] = {
    {"ruleId", &ReportRule::ruleId, true},
    {"practiceCode", &ReportRule::practiceCode, false},
    {"project", &ReportRule::project, false},
    {"reportName", &ReportRule::reportName, false},
    {"reportId", &ReportRule::reportId, true},
    {"provider", &ReportRule::provider, false},
    {"friendlyFileName", &ReportRule::friendlyFileName, false},
    {"fileName", &ReportRule::fileName, false},
    {"preprocessor", &ReportRule::preprocessor, false},
    {"specialProcessing", &ReportRule::specialProcessing, false},
    {"removeSource", &ReportRule::removeSource, false},
    {"targetKey", &ReportRule::targetKey, false},
    {"targetURL", &ReportRule::targetURL, false},
    {"publicKey", &ReportRule::publicKey, false},
};

}  // namespace

void ReadRuleAttributes(pugi::xml_node element, ReportRule& rule) {
  for (const TextAttribute& a : kTextAttributes) {
    std::string text = GetAttributeText(element, a.name);
    // Braces are added without looking: "C" becomes "{C}", and an absent identifier becomes "{}".
    rule.*a.field = a.braced ? AddBraces(text) : std::move(text);
  }
  // Only the low 8 bits are kept: 300 reads as 44, -1 as 255.
  try {
    // When the conversion throws, the text fields are already overwritten and permission keeps its
    // former value.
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
    const std::string& text = rule.*a.field;
    texts.emplace_back(a.name, a.braced ? StripBraces(text) : text);
  }
  // The 8-bit value is promoted to int, so 44 gives the text "44" and not a character.
  texts.emplace_back(kPermissionAttribute, std::to_string(rule.permission));
  return texts;
}

void WriteRuleAttributes(const ReportRule& rule, pugi::xml_node element) {
  for (const auto& [name, text] : RuleAttributeTexts(rule)) SetAttributeText(element, name, text);
}

std::string_view WithoutBraces(std::string_view text) {
  // Only the length is tested, not the characters: "{C}" gives "C", but "ABCD" gives "BC". Without
  // this test the subtraction below would wrap for a single character. The result points into
  // `text` and must not outlive it.
  if (text.size() <= 2) return {};
  return text.substr(1, text.size() - 2);
}

std::string StripBraces(std::string_view text) { return std::string(WithoutBraces(text)); }

std::string AddBraces(std::string_view text) {
  std::string braced;
  braced.reserve(text.size() + 2);
  braced += '{';
  braced += text;
  braced += '}';
  return braced;
}

pugi::xml_attribute GetAttributeNode(pugi::xml_node element, const char* name) {
  return element.attribute(name);
}

std::string GetAttributeText(pugi::xml_node element, const char* name) {
  return GetAttributeNode(element, name).value();
}

std::int32_t GetAttributeInt(pugi::xml_node element, const char* name) {
  pugi::xml_attribute attribute = GetAttributeNode(element, name);
  // Only a missing attribute reads as 0; one that is present but empty still goes to the
  // conversion.
  if (!attribute) return 0;
  return base::StrToInt(attribute.value());
}

void SetAttributeText(pugi::xml_node element, const char* name, std::string_view text) {
  pugi::xml_attribute attribute = GetAttributeNode(element, name);
  if (!attribute) attribute = element.append_attribute(name);
  // The length is passed along because a view need not end in a null character.
  if (!attribute || !attribute.set_value(text.data(), text.size())) {
    throw base::Exception(std::string("Cannot set the attribute ") + name + " of node \"" +
                          element.name() + "\"");
  }
}

}  // namespace rules
