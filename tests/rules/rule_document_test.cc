// Rule documents in memory (RuleDocument): reading rules, looking them up by key, and the changes
// a merge makes.
#include "rules/rule_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "rules_of_every_kind.h"
#include "testkit/message_of.h"
#include "xml/document.h"

namespace {

using rules::ReportRule;
using rules::RuleDocument;
using rules_test::kRules;
using Strings = std::vector<std::string>;
using testkit::MessageIfAny;

RuleDocument InMemory(std::string text) {
  return RuleDocument(std::move(text), RuleDocument::Encoding::kUtf8, "reportEvents.xml");
}

// The root's child elements of the document as it would be written: a rule by its provider,
// others by name.
Strings Children(RuleDocument& document) {
  Strings children;
  xml::XmlDocument written;
  EXPECT_TRUE(written.LoadXml(document.Text())) << written.LoadError();
  for (pugi::xml_node child : written.DocumentElement().children()) {
    std::string name = child.name();
    children.push_back(name == "rule" ? child.attribute("provider").value() : name);
  }
  return children;
}

// The one rule of the key, as a record.
ReportRule FindRule(RuleDocument& document, const std::string& practice_code,
                    const std::string& rule_id) {
  return document.Read(
      rules::OnlyRule(document.Find(practice_code, rule_id), practice_code, rule_id));
}

TEST(RuleDocument, FindMatchesKeyExactly) {
  RuleDocument document = InMemory(kRules);
  struct Case {
    const char* practice_code;
    const char* rule_id;
    const char* provider_or_error;
  };
  const Case cases[] = {
      {"P1", "A1", "one"},
      {"P1", "N1", "nested"},
      // Exact and case-sensitive.
      {"p1", "A1", "Rule not found"},
      {"P1", "a1", "Rule not found"},
      {"P1", "A1 ", "Rule not found"},
      {"P1", "{A1}", "Rule not found"},  // braces are data: another id
      // An empty id matches only a present and empty ruleId.
      {"P1", "", "empty id"},
      // An empty practice code matches only a present and empty practiceCode.
      {"", "Z", "empty practice"},
      // Quotes and brackets are data.
      {"P[1]'\"", "a\"b]'c", "quotes"},
      {"P[1]'", "a\"b]'c", "Rule not found"},
      {"P1", "D", "More than one rule found: practiceCode \"P1\", ruleId \"D\""},
  };
  // Twice: the first lookups walk the document, the later ones use the index it builds.
  for (int round = 1; round <= 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(round) + ": " + c.practice_code + " " + c.rule_id);
      std::string found = MessageIfAny<base::Exception>(
          [&] { throw base::Exception(FindRule(document, c.practice_code, c.rule_id).provider); });
      EXPECT_EQ(found, c.provider_or_error);
    }
  }
  EXPECT_FALSE(document.changed());
}

TEST(RuleDocument, ReadsTheRecordAsWritten) {
  RuleDocument document = InMemory(kRules);
  EXPECT_EQ(FindRule(document, "P1", "A1"), (ReportRule{.rule_id = "A1",
                                                        .practice_code = "P1",
                                                        .report_id = "",
                                                        .provider = "one",
                                                        .permission = 1}));
}

TEST(RuleDocument, AddAppendsLast) {
  RuleDocument document = InMemory(kRules);
  document.Add({.rule_id = "A1", .practice_code = "P1", .provider = "added"});
  EXPECT_TRUE(document.changed());
  EXPECT_EQ(Children(document),
            (Strings{"one", "group", "two", "empty id", "no id", "no practice", "empty practice",
                     "quotes", "dup 1", "dup 2", "three", "added"}));
  // No check for an existing rule: the key is now stored twice.
  EXPECT_EQ(MessageIfAny<base::Exception>([&] { FindRule(document, "P1", "A1"); }),
            "More than one rule found: practiceCode \"P1\", ruleId \"A1\"");
}

// Added rules are written from their records, in order; one that a lookup found and replaced
// keeps its place among them, and the rules added after it follow them.
TEST(RuleDocument, AddedRulesAreWrittenInOrderAlsoWhenOneIsReplaced) {
  RuleDocument document =
      InMemory("<ReportEvents>\n  <rule ruleId='S' practiceCode='P1'/>\n</ReportEvents>");
  document.Add({.rule_id = "A", .practice_code = "P1", .provider = "a&b"});
  document.Add({.rule_id = "B", .practice_code = "P1"});
  const std::string unbuilt = document.Text();
  document.Replace(rules::OnlyRule(document.Find("P1", "A"), "P1", "A"),
                   {.rule_id = "A", .practice_code = "P1", .provider = "again"});
  document.Add({.rule_id = "C", .practice_code = "P1"});
  auto rule = [](const char* id, const char* provider) {
    return std::string("<rule ruleId=\"") + id +
           "\" practiceCode=\"P1\" project=\"\" reportName=\"\" reportId=\"\" provider=\"" +
           provider +
           "\" friendlyFileName=\"\" fileName=\"\" preprocessor=\"\" specialProcessing=\"\" "
           "removeSource=\"\" targetKey=\"\" targetURL=\"\" publicKey=\"\" permission=\"0\" />";
  };
  const std::string head = "<ReportEvents>\n  <rule ruleId='S' practiceCode='P1'/>";
  EXPECT_EQ(unbuilt,
            head + "\n  " + rule("A", "a&amp;b") + "\n  " + rule("B", "") + "\n</ReportEvents>");
  EXPECT_EQ(document.Text(), head + "\n  " + rule("A", "again") + "\n  " + rule("B", "") + "\n  " +
                                 rule("C", "") + "\n</ReportEvents>");
}

// A document not stored yet (an empty text) is the document without rules, and takes rules.
TEST(RuleDocument, EmptyTextIsTheDocumentWithoutRules) {
  RuleDocument document = InMemory("");
  EXPECT_TRUE(document.Find("P1", "A1").empty());
  document.Add({.rule_id = "A1", .practice_code = "P1", .permission = 44});
  xml::XmlDocument written;
  ASSERT_TRUE(written.LoadXml(document.Text())) << written.LoadError();
  EXPECT_STREQ(written.DocumentElement().name(), "ReportEvents");
  std::vector<pugi::xml_node> rules = written.SelectNodes("/ReportEvents/rule");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_STREQ(rules[0].attribute("ruleId").value(), "A1");
  EXPECT_STREQ(rules[0].attribute("permission").value(), "44");
}

TEST(RuleDocument, ReplaceKeepsThePositionAndNothingOfTheOldElement) {
  RuleDocument document = InMemory(kRules);
  document.Replace(rules::OnlyRule(document.Find("P1", "A2"), "P1", "A2"),
                   {.rule_id = "A2", .practice_code = "P1", .provider = "new two"});
  EXPECT_EQ(Children(document),
            (Strings{"one", "group", "new two", "empty id", "no id", "no practice",
                     "empty practice", "quotes", "dup 1", "dup 2", "three"}));
  const rules::RuleElement& replaced = rules::OnlyRule(document.Find("P1", "A2"), "P1", "A2");
  const RuleDocument::Attributes attributes = document.AttributesOf(replaced);
  auto value = [&](const std::string& name) -> const std::string* {
    for (const auto& [attribute, text] : attributes) {
      if (attribute == name) return &text;
    }
    return nullptr;
  };
  ASSERT_NE(value("provider"), nullptr);
  EXPECT_EQ(*value("provider"), "new two");
  EXPECT_EQ(value("extra"), nullptr);
  EXPECT_FALSE(document.HasContent(replaced));
  EXPECT_EQ(attributes.size(), 15u);
  // So it is written, too.
  xml::XmlDocument written;
  ASSERT_TRUE(written.LoadXml(document.Text())) << written.LoadError();
  pugi::xml_node stored = written.SelectNodes("/ReportEvents/rule[@ruleId = 'A2']").at(0);
  EXPECT_FALSE(stored.attribute("extra"));
  EXPECT_FALSE(stored.first_child());
  EXPECT_EQ(std::distance(stored.attributes_begin(), stored.attributes_end()), 15);
}

TEST(RuleDocument, RemoveTakesOnlyThatRule) {
  RuleDocument document = InMemory(kRules);
  document.Remove(rules::OnlyRule(document.Find("P1", "A2"), "P1", "A2"));
  EXPECT_EQ(Children(document), (Strings{"one", "group", "empty id", "no id", "no practice",
                                         "empty practice", "quotes", "dup 1", "dup 2", "three"}));
}

TEST(RuleDocument, RefusedChangeLeavesTheDocumentAsItWas) {
  using Change = std::function<void(RuleDocument&)>;
  auto replace = [](const char* id, const char* practice_code) -> Change {
    return [=](RuleDocument& d) {
      d.Replace(rules::OnlyRule(d.Find(practice_code, id), practice_code, id),
                {.rule_id = id, .practice_code = practice_code});
    };
  };
  auto remove = [](const char* id) -> Change {
    return [=](RuleDocument& d) { d.Remove(rules::OnlyRule(d.Find("P1", id), "P1", id)); };
  };
  struct Case {
    const char* name;
    Change change;
    const char* error;
  };
  constexpr char kDuplicate[] = "More than one rule found: practiceCode \"P1\", ruleId \"D\"";
  const Case cases[] = {
      {"replace a duplicate", replace("D", "P1"), kDuplicate},
      {"delete a duplicate", remove("D"), kDuplicate},
      {"replace a missing rule", replace("A1", "p1"), "Rule not found"},
      {"delete a missing rule", remove("A9"), "Rule not found"},
      // Found at any depth, but only a child of the root can change; the message says where.
      {"replace a nested rule", replace("N1", "P1"),
       "The node to be replaced is not a child of this node: the rule sits below <group>, not "
       "directly below <ReportEvents>"},
      {"delete a nested rule", remove("N1"),
       "The node to be removed is not a child of this node: the rule sits below <group>, not "
       "directly below <ReportEvents>"},
  };
  const std::string as_read = InMemory(kRules).Text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleDocument document = InMemory(kRules);
    EXPECT_EQ(MessageIfAny<base::Exception>([&] { c.change(document); }), c.error);
    EXPECT_FALSE(document.changed());
    EXPECT_EQ(document.Text(), as_read);
  }
}

// A text that does not parse has no root element to hold rules: it is refused where it is read,
// with the document's name and the parser's reason.
TEST(RuleDocument, TextThatDoesNotParseIsRefusedWithItsReason) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"not xml", "There is text outside the root element (line 1, column 1)."},
      {" \r\n\t ", "The document has no root element (line 2, column 3)."},
      {"<ReportEvents><rule ruleId=\"A1\" practiceCode=\"P1\"/>",
       "An end tag does not match its start tag, or an element is not closed (line 1, column "
       "52)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MessageIfAny<base::Exception>([&] { InMemory(c.text); }),
              std::string("The rule document has no root element: reportEvents.xml does not "
                          "parse: ") +
                  c.reason);
  }
}

}  // namespace
