// Rule documents as tests write them into a store and read them back: a document of rule
// elements, the root's children of a stored document's text, and a rule element in short.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "rules/report_rule.h"
#include "xml/document.h"
#include "xml/scanned_document.h"

namespace testkit {

// A whole rule document, in UTF-8, whose root holds `rules` (rule elements as text).
inline std::string RuleDocumentText(const std::string& rules) {
  return R"(<?xml version="1.0" encoding="utf-8"?><ReportEvents>)" + rules + "</ReportEvents>";
}

// A rule element as "<practiceCode>/<ruleId> <provider> <permission>", any other element by its
// name.
inline std::string Summary(pugi::xml_node element) {
  if (std::string_view(element.name()) != "rule") return element.name();
  auto value = [&](const char* name) { return std::string(element.attribute(name).value()); };
  return value("practiceCode") + "/" + value("ruleId") + " " + value("provider") + " " +
         value("permission");
}

// The record of the rule element `element` of a tree, read as a rule document reads its rules.
inline rules::ReportRule RuleOf(pugi::xml_node element) {
  std::vector<xml::AttributeView> attributes;
  for (pugi::xml_attribute a : element.attributes()) attributes.push_back({a.name(), a.value()});
  return rules::ReadRule(attributes);
}

// Calls `visit` for each child of the root of the document `text`, in order. Nothing stored
// yet (an empty text) visits nothing; a text that does not parse fails the test and visits
// nothing.
inline void ForEachStoredChild(std::string_view text,
                               const std::function<void(pugi::xml_node)>& visit) {
  if (text.empty()) return;
  xml::XmlDocument document;
  if (!document.LoadXml(std::string(text))) {
    ADD_FAILURE() << "The stored document does not parse: " << document.LoadError();
    return;
  }
  for (pugi::xml_node child : document.DocumentElement().children()) visit(child);
}

}  // namespace testkit
