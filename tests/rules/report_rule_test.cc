#include "rules/report_rule.h"

#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "rules/rule_document.h"
#include "xml/document.h"
#include "xml/scanned_document.h"

namespace rules {

// Readable failure output for records compared with EXPECT_EQ.
void PrintTo(const ReportRule& r, std::ostream* out) {
  *out << "{ruleId=" << r.rule_id << " practiceCode=" << r.practice_code << " project=" << r.project
       << " reportId=" << r.report_id << " reportName=" << r.report_name
       << " provider=" << r.provider << " friendlyFileName=" << r.friendly_file_name
       << " fileName=" << r.file_name << " preprocessor=" << r.preprocessor
       << " specialProcessing=" << r.special_processing << " removeSource=" << r.remove_source
       << " targetKey=" << r.target_key << " targetURL=" << r.target_url
       << " publicKey=" << r.public_key << " permission=" << int{r.permission} << "}";
}

}  // namespace rules

namespace {

using rules::ReportRule;
using Attributes = std::vector<std::pair<std::string, std::string>>;

// The list keeps the element's own attribute order, so comparing it with EXPECT_EQ checks order
// and number as well as names and values.
Attributes AttributesOf(pugi::xml_node element) {
  Attributes attributes;
  for (pugi::xml_attribute a : element.attributes()) attributes.emplace_back(a.name(), a.value());
  return attributes;
}

// Reads and writes rule elements the way the rule documents do: read from the attributes that a
// scan of the text gives, written into a rule document's text.
class ReportRuleTest : public ::testing::Test {
 protected:
  // The attributes of the root element of `xml`, valid until the next Parse.
  std::span<const xml::AttributeView> Parse(const std::string& xml) {
    parsed_.clear();
    xml::ScannedDocument document;
    const bool loaded = document.LoadXml(xml, [&](const xml::ElementView& element) {
      if (element.depth != 0) return;
      for (const xml::AttributeView& a : element.attributes) parsed_.emplace_back(a.name, a.value);
    });
    if (!loaded) ADD_FAILURE() << document.LoadError() << " in " << xml;
    views_.clear();
    for (const auto& [name, value] : parsed_) views_.push_back({name, value});
    return views_;
  }
  ReportRule Read(const std::string& xml) { return rules::ReadRule(Parse(xml)); }
  Attributes Write(const ReportRule& rule) {
    rules::RuleDocument document("<ReportEvents/>", rules::RuleDocument::Encoding::kUtf8,
                                 "test.xml");
    document.Add(rule);
    xml::XmlDocument written;
    if (!written.LoadXml(document.Text())) ADD_FAILURE() << written.LoadError();
    return AttributesOf(written.DocumentElement().first_child());
  }

  Attributes parsed_;
  std::vector<xml::AttributeView> views_;
};

TEST_F(ReportRuleTest, ReadsElements) {
  struct Case {
    const char* name;
    std::string xml;
    ReportRule expected;
  };
  const Case cases[] = {
      {"no attributes: every text empty", "<rule/>", {}},
      {"identifiers as written",
       R"(<rule ruleId="A1" reportId="R9"/>)",
       {.rule_id = "A1", .report_id = "R9"}},
      {"braces in the file are kept as text",
       R"(<rule ruleId="{A1}" reportId="{}"/>)",
       {.rule_id = "{A1}", .report_id = "{}"}},
      {"names differing in letter case are other attributes",
       R"(<rule RuleId="A1" PRACTICECODE="P" Permission="7"/>)",
       {}},
      {"any order; other attributes and child content ignored",
       R"(<rule permission="5" publicKey="pk" targetURL="u" targetKey="tk" removeSource="yes"
               specialProcessing="no" preprocessor="pre" fileName="f.rpt" friendlyFileName="F"
               provider="DELETE" reportName="Name" reportId="R" project="Pr" practiceCode="P1"
               ruleId="A" extra="x"><child ruleId="B"/>text</rule>)",
       {"A", "P1", "Pr", "R", "Name", "DELETE", "F", "f.rpt", "pre", "no", "yes", "tk", "u", "pk",
        5}},
      {"texts are copied, not parsed",
       R"(<rule removeSource="  maybe " practiceCode="p&amp;&quot;1"/>)",
       {.practice_code = "p&\"1", .remove_source = "  maybe "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.xml), c.expected);
  }
}

TEST_F(ReportRuleTest, ReadsPermissionAsItsLowByte) {
  // Leading blanks, a sign and hexadecimal with $ or 0x are accepted, then the value is reduced
  // modulo 256: 300 - 256 = 44, and -$1F is -31, which gives 256 - 31 = 225.
  const std::pair<const char*, int> cases[] = {
      {"7", 7},    {" 7", 7},    {"300", 44},  {"256", 0},    {"-1", 255},
      {"$1F", 31}, {"0x1F", 31}, {"255", 255}, {"-$1F", 225},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Read(std::string("<rule permission=\"") + text + "\"/>").permission, expected);
  }
}

TEST_F(ReportRuleTest, RefusesPermissionThatIsNoNumber) {
  for (const char* text : {"7 ", "", "word", "7.0"}) {
    SCOPED_TRACE(text);
    const auto element =
        Parse(std::string("<rule ruleId=\"A\" practiceCode=\"P1\" permission=\"") + text + "\"/>");
    try {
      rules::ReadRule(element);
      ADD_FAILURE() << "no exception";
    } catch (const base::EConvertError& e) {
      // The conversion's own text, then which rule and which attribute.
      EXPECT_EQ(e.Message(), std::string("'") + text +
                                 "' is not a valid integer value: the permission of the rule "
                                 "with ruleId \"A\" and practiceCode \"P1\"");
    }
  }
}

// Every value that the message quotes comes from the document, so each is cut when it is long.
TEST_F(ReportRuleTest, QuotesALongKeyAndPermissionByTheirStartAndLength) {
  const std::string rule_id(300, 'R');
  const std::string code(1000, 'P');
  const std::string permission(5000, '7');
  const auto element = Parse("<rule ruleId=\"" + rule_id + "\" practiceCode=\"" + code +
                             "\" permission=\"" + permission + "\"/>");
  try {
    rules::ReadRule(element);
    ADD_FAILURE() << "no exception";
  } catch (const base::EConvertError& e) {
    EXPECT_EQ(e.Message(), "'" + std::string(200, '7') +
                               "\xE2\x80\xA6 (a value of 5,000 bytes)' is not a valid integer "
                               "value: the permission of the rule with ruleId \"" +
                               std::string(200, 'R') +
                               "\xE2\x80\xA6 (a value of 300 bytes)\" and practiceCode \"" +
                               std::string(200, 'P') + "\xE2\x80\xA6 (a value of 1,000 bytes)\"");
  }
}

TEST_F(ReportRuleTest, WritesAllFifteenAttributesInWrittenOrder) {
  // Read in another order and written back: reportName comes before reportId.
  ReportRule rule = Read(
      R"(<rule permission="300" publicKey="pk" targetURL="u" targetKey="tk" removeSource="rs"
               specialProcessing="sp" preprocessor="pre" fileName="fn" friendlyFileName="ffn"
               provider="pv" reportId="R" reportName="rn" project="pj" practiceCode="P1"
               ruleId="A1" extra="x"/>)");
  // The writer sets the order, whatever the source had. The unknown attribute extra is lost, and
  // permission 300 comes back as 44, its low byte.
  EXPECT_EQ(Write(rule), (Attributes{{"ruleId", "A1"},
                                     {"practiceCode", "P1"},
                                     {"project", "pj"},
                                     {"reportName", "rn"},
                                     {"reportId", "R"},
                                     {"provider", "pv"},
                                     {"friendlyFileName", "ffn"},
                                     {"fileName", "fn"},
                                     {"preprocessor", "pre"},
                                     {"specialProcessing", "sp"},
                                     {"removeSource", "rs"},
                                     {"targetKey", "tk"},
                                     {"targetURL", "u"},
                                     {"publicKey", "pk"},
                                     {"permission", "44"}}));
}

TEST_F(ReportRuleTest, EmptyElementIsWrittenBackWithEmptyValues) {
  // Attributes absent from the source are present after a round trip: texts as empty values, the
  // permission as 0. The identifiers were "{}" in the record, which strips to nothing.
  EXPECT_EQ(Write(Read("<rule/>")), (Attributes{{"ruleId", ""},
                                                {"practiceCode", ""},
                                                {"project", ""},
                                                {"reportName", ""},
                                                {"reportId", ""},
                                                {"provider", ""},
                                                {"friendlyFileName", ""},
                                                {"fileName", ""},
                                                {"preprocessor", ""},
                                                {"specialProcessing", ""},
                                                {"removeSource", ""},
                                                {"targetKey", ""},
                                                {"targetURL", ""},
                                                {"publicKey", ""},
                                                {"permission", "0"}}));
}

TEST_F(ReportRuleTest, WritesIdentifiersAsHeld) {
  for (const char* field : {"", "A", "AB", "{}", "{A1}", "{{A1}}", "xA1y"}) {
    SCOPED_TRACE(field);
    Attributes attributes = Write({.rule_id = field, .report_id = field, .permission = 255});
    EXPECT_EQ(attributes[0], (std::pair<std::string, std::string>("ruleId", field)));
    EXPECT_EQ(attributes[4], (std::pair<std::string, std::string>("reportId", field)));
    EXPECT_EQ(attributes[14], (std::pair<std::string, std::string>("permission", "255")));
  }
}

TEST_F(ReportRuleTest, BracesInTheFileSurviveReadAndWrite) {
  // The record holds "{{A1}}" in between, so only the added outer pair is removed on writing.
  Attributes attributes = Write(Read(R"(<rule ruleId="{A1}" reportId="{R}"/>)"));
  EXPECT_EQ(attributes[0].second, "{A1}");
  EXPECT_EQ(attributes[4].second, "{R}");
}

// An identifier is written back byte for byte as it was read, whatever its first and last
// characters.
TEST_F(ReportRuleTest, IdentifiersSurviveReadAndWriteAsTheyAre) {
  for (const char* id : {"", "a", "ab", "abc", "{A1}", "{{A1}}", "xA1y", "{\xC3\xA9}"}) {
    SCOPED_TRACE(id);
    Attributes attributes =
        Write(Read(std::string("<rule ruleId=\"") + id + "\" reportId=\"" + id + "\"/>"));
    EXPECT_EQ(attributes[0].second, id);
    EXPECT_EQ(attributes[4].second, id);
  }
}

// An absent attribute reads as the empty text and a permission of 0; a present but empty
// permission is no number.
TEST_F(ReportRuleTest, ReadingTellsAbsentFromEmpty) {
  EXPECT_EQ(Read(R"(<rule RuleId="7" Permission="7"/>)"), ReportRule{});
  EXPECT_EQ(Read(R"(<rule ruleId="" permission="-$1F"/>)").permission, 225);
  EXPECT_THROW(Read(R"(<rule permission=""/>)"), base::EConvertError);
}

}  // namespace
