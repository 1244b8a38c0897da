// The report rule: one `rule` element of a rule document, held in memory as a ReportRule.
//
// On disk a rule is an element named "rule" with fifteen attributes; each is held by the record
// field of the same name in snake_case (ruleId by rule_id), and report_rule.cc alone maps the
// one to the other. Every text, the two identifiers ruleId and reportId included, is held
// exactly as the attribute writes it, so a read and a write give back the bytes read (an id
// written with braces keeps them, and is another id than the one written without). Texts are
// UTF-8.
//
// A rule is read from an element's attributes as the XML layer gives them. Reading never fails
// for a missing attribute (texts read as empty, numbers as 0); a permission that is not a number
// raises base::EConvertError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "xml/scanned_document.h"

namespace rules {

// One report rule. A new record has every text empty and permission 0. Of the fields the
// program reads only rule_id and practice_code (the rule's key), provider and permission; the
// others travel unchanged from an update file into the shared document. Every field has an
// initializer, so that a record can be written with designated initializers naming only some.
struct ReportRule {
  std::string rule_id{};
  std::string practice_code{};
  std::string project{};
  std::string report_id{};
  std::string report_name{};
  std::string provider{};
  std::string friendly_file_name{};
  std::string file_name{};
  std::string preprocessor{};
  std::string special_processing{};
  std::string remove_source{};
  std::string target_key{};
  std::string target_url{};
  std::string public_key{};
  std::uint8_t permission = 0;

  bool operator==(const ReportRule&) const = default;
};

// The rules of an update, in order. A merge takes them one by one from the front, so that each
// record's memory goes as the document takes the rule: an update of hundreds of thousands of
// rules is not held twice.
using RuleList = std::deque<ReportRule>;

inline constexpr char kRuleElementName[] = "rule";
inline constexpr char kPermissionAttribute[] = "permission";
// The attributes that RuleAttributeTexts gives.
inline constexpr std::size_t kRuleAttributeCount = 15;

// Sets every field of `rule` from `attributes`, an element's attributes in order; absent
// attributes read as the empty text and permission as 0. Attribute order and other attributes
// do not matter. Throws base::EConvertError when a permission attribute is present but is no
// number: the conversion's message, then the rule's key (`'x' is not a valid integer value: the
// permission of the rule with ruleId "C" and practiceCode "P1"`), each value cut as
// base::BoundedQuote cuts it.
void ReadRuleAttributes(std::span<const xml::AttributeView> attributes, ReportRule& rule);
// A new record read from `attributes`, as ReadRuleAttributes reads them.
ReportRule ReadRule(std::span<const xml::AttributeView> attributes);
// The attributes of an element written for `rule`, in the order they are written (reportName
// before reportId), each as (name, text): permission as decimal digits.
xml::AttributeTexts RuleAttributeTexts(const ReportRule& rule);

}  // namespace rules
