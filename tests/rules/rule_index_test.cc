// The lookups of a rule document against the XPath lookup they stand in for: for every key
// asked, Find must give the very elements, in the same order, that
//   //rule[@ruleId = $ruleId and @practiceCode = $practiceCode]
// selects, on documents as stored and after each change a merge makes, whether the document
// noted the keys asked for when it was read or must look for them again.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "rules/report_rule.h"
#include "rules/rule_document.h"
#include "xml/document.h"

namespace {

using rules::ReportRule;
using rules::RuleDocument;
using Key = std::pair<std::string, std::string>;  // practice code, rule id without braces
using Attributes = RuleDocument::Attributes;

std::vector<const rules::RuleElement*> Nodes(std::span<rules::RuleElement* const> found) {
  return {found.begin(), found.end()};
}

// The elements found, each by its attributes.
std::vector<Attributes> Found(RuleDocument& document, const Key& key) {
  std::vector<Attributes> found;
  for (const rules::RuleElement* element : document.Find(key.first, key.second))
    found.push_back(document.AttributesOf(*element));
  return found;
}

std::vector<Attributes> XPathLookup(const xml::XmlDocument& document, const Key& key) {
  pugi::xpath_variable_set variables;
  variables.set("practiceCode", key.first.c_str());
  variables.set("ruleId", key.second.c_str());
  std::vector<Attributes> found;
  for (pugi::xml_node element : document.SelectNodes(
           "//rule[@ruleId = $ruleId and @practiceCode = $practiceCode]", &variables)) {
    Attributes attributes;
    for (pugi::xml_attribute a : element.attributes()) attributes.emplace_back(a.name(), a.value());
    found.push_back(std::move(attributes));
  }
  return found;
}

// Every key that the document's rule elements carry, and near misses of each.
std::vector<Key> KeysToAsk(const xml::XmlDocument& document) {
  std::vector<Key> keys = {{"", ""}, {"P1", ""}, {"", "A"}, {"P1", "{A1}"}, {"p1", "A1"}};
  for (pugi::xml_node element : document.SelectNodes("//*")) {
    const std::string practice = element.attribute("practiceCode").value();
    const std::string id = element.attribute("ruleId").value();
    keys.push_back({practice, id});
    keys.push_back({practice, "{" + id + "}"});
    keys.push_back({practice + " ", id});
    keys.push_back({practice, id + "x"});
  }
  return keys;
}

void ExpectSameAsXPath(RuleDocument& document) {
  // The document as it would be written, as a tree.
  xml::XmlDocument written;
  ASSERT_TRUE(written.LoadXml(document.Text())) << written.LoadError();
  for (const Key& key : KeysToAsk(written)) {
    SCOPED_TRACE("practiceCode \"" + key.first + "\", ruleId \"" + key.second + "\"");
    EXPECT_EQ(Found(document, key), XPathLookup(written, key));
  }
}

// A rule document in memory, from `text`; with `keys`, noting those keys only.
rules::RuleDocument InMemory(const char* text, RuleDocument::KeyList keys = {}) {
  return rules::RuleDocument(text, rules::RuleDocument::Encoding::kUtf8, "test.xml",
                             std::move(keys));
}

TEST(RuleIndex, FindsWhatTheXPathLookupFinds) {
  const char* const documents[] = {
      // Rules at any depth, below rules too; a rule element as the root.
      R"(<ReportEvents>
           <rule ruleId="A1" practiceCode="P1"/>
           <group><rule ruleId="N1" practiceCode="P1"/><x><rule ruleId="A1" practiceCode="P1"/></x></group>
           <rule ruleId="O" practiceCode="P1"><rule ruleId="I" practiceCode="P1"/></rule>
         </ReportEvents>)",
      R"(<rule ruleId="R" practiceCode="P1"><rule ruleId="R" practiceCode="P1"/></rule>)",
      // Missing and empty attributes, keys differing in case, braces and blanks.
      R"(<ReportEvents>
           <rule ruleId="" practiceCode="P1"/><rule practiceCode="P1"/><rule ruleId="Z"/>
           <rule ruleId="Z" practiceCode=""/><rule ruleId="a" practiceCode="P1"/>
           <rule ruleId="A" practiceCode="P1"/><rule ruleId="{A}" practiceCode="P1"/>
           <rule ruleId=" A" practiceCode="P1"/><rule ruleId="A" practiceCode="p1"/>
         </ReportEvents>)",
      // Duplicates, quotes, brackets, references and non-ASCII text in keys; other names.
      R"(<ReportEvents>
           <rule ruleId="D" practiceCode="P1" n="1"/><rule ruleId="D" practiceCode="P1" n="2"/>
           <rule ruleId="a&quot;b]'c" practiceCode="P[1]'&quot;"/>
           <rule ruleId="&#x41;&amp;" practiceCode="Ä"/>
           <Rule ruleId="C" practiceCode="P1"/><x:rule xmlns:x="u" ruleId="C" practiceCode="P1"/>
           <rule x:rule_id="C" xmlns:x="u" practiceCode="P1"/>
         </ReportEvents>)",
      R"(<ReportEvents/>)",
  };
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    xml::XmlDocument document;
    ASSERT_TRUE(document.LoadXml(text)) << document.LoadError();
    RuleDocument every = InMemory(text);
    ExpectSameAsXPath(every);

    // A document noting every other key asked covers those; all are found as the XPath finds
    // them, the others by a scan.
    RuleDocument::KeyList some;
    const std::vector<Key> keys = KeysToAsk(document);
    for (size_t i = 0; i < keys.size(); i += 2) some.push_back(keys[i]);
    RuleDocument restricted = InMemory(text, some);
    for (const Key& key : keys) {
      SCOPED_TRACE("practiceCode \"" + key.first + "\", ruleId \"" + key.second + "\"");
      const bool wanted = std::find(some.begin(), some.end(), key) != some.end();
      EXPECT_EQ(restricted.Covers(key.first, key.second), wanted);
      EXPECT_EQ(Found(restricted, key), XPathLookup(document, key));
    }
  }
}

// With and without the list of keys a merge expects: the list changes what is quick to find,
// never what is found.
class RuleIndexChanges : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(ExpectedKeys, RuleIndexChanges, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Listed" : "Unlisted"; });

TEST_P(RuleIndexChanges, FollowTheChangesOfAMerge) {
  // Listed: the keys the steps change (C, G and Inner are left to walks).
  rules::RuleDocument document = InMemory(
      R"(<ReportEvents>
      <rule ruleId="A" practiceCode="P1" provider="a"/>
      <rule ruleId="B" practiceCode="P1"><rule ruleId="Inner" practiceCode="P1"/></rule>
      <group><rule ruleId="G" practiceCode="P1"/></group>
      <rule ruleId="C" practiceCode="P1"><rule ruleId="C" practiceCode="P1"/></rule>
    </ReportEvents>)",
      GetParam() ? RuleDocument::KeyList{{"P1", "A"}, {"P1", "B"}, {"P1", "N"}}
                 : RuleDocument::KeyList{});
  auto find_one = [&](const std::string& id) -> rules::RuleElement& {
    return rules::OnlyRule(document.Find("P1", id), "P1", id);
  };
  auto replace = [&](const std::string& id, const std::string& provider) {
    document.Replace(find_one(id),
                     ReportRule{.rule_id = id, .practice_code = "P1", .provider = provider});
  };
  auto add = [&](const std::string& id) { document.Add({.rule_id = id, .practice_code = "P1"}); };
  auto remove = [&](const std::string& id) { document.Remove(find_one(id)); };
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"add a new key", [&] { add("N"); }},
      {"replace it", [&] { replace("N", "again"); }},
      {"remove it", [&] { remove("N"); }},
      {"add it once more", [&] { add("N"); }},
      {"replace a rule that holds a rule", [&] { replace("B", "b"); }},
      {"remove a stored rule", [&] { remove("A"); }},
      {"a nested rule cannot be replaced",
       [&] { EXPECT_THROW(replace("G", "x"), base::Exception); }},
      {"add a key stored already", [&] { add("G"); }},
      {"a rule and its own nested twin are one key twice",
       [&] { EXPECT_THROW(find_one("C"), base::Exception); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    step();
    ExpectSameAsXPath(document);
  }
}

// A change that the document refuses leaves the index as it was.
TEST(RuleIndex, StaysRightAfterARefusedChange) {
  for (bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "listed" : "unlisted");
    rules::RuleDocument document = InMemory(
        R"(<ReportEvents>
      <group><rule ruleId="G" practiceCode="P1"/></group><rule ruleId="A" practiceCode="P1"/>
    </ReportEvents>)",
        listed ? RuleDocument::KeyList{{"P1", "G"}, {"P1", "A"}} : RuleDocument::KeyList{});
    // Twice, so that the unlisted document has built its index.
    document.Find("P1", "A");
    rules::RuleElement& nested = rules::OnlyRule(document.Find("P1", "G"), "P1", "G");
    EXPECT_THROW(document.Remove(nested), base::Exception);
    EXPECT_EQ(Nodes(document.Find("P1", "G")), (std::vector<const rules::RuleElement*>{&nested}));
    EXPECT_THROW(document.Replace(nested, ReportRule{.rule_id = "G"}), base::Exception);
    EXPECT_EQ(Nodes(document.Find("P1", "G")), (std::vector<const rules::RuleElement*>{&nested}));
    EXPECT_FALSE(document.changed());
    document.Remove(rules::OnlyRule(document.Find("P1", "A"), "P1", "A"));
    EXPECT_TRUE(document.Find("P1", "A").empty());
    EXPECT_TRUE(document.changed());
  }
}

// The elements of the expected keys are noted while the load checks the text. A load that fails
// after it has gathered some (the fault comes after the rule) leaves no document to look in.
TEST(RuleIndex, GatheredByALoadThatFailsGoesWithTheDocument) {
  EXPECT_EQ(InMemory(R"(<ReportEvents><rule ruleId="A" practiceCode="P1"/></ReportEvents>)",
                     {{"P1", "A"}})
                .Find("P1", "A")
                .size(),
            1u);
  EXPECT_THROW(InMemory(R"(<ReportEvents><rule ruleId="A" practiceCode="P1"/><x a="1" a="2"/>
    </ReportEvents>)",
                        {{"P1", "A"}}),
               base::Exception);
}

}  // namespace
