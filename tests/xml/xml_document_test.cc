// The XML document layer as the rule documents use it: load and serialise, key lookups with
// XPath variables, element edits, saving to a file, and what a failed load leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/exceptions.h"
#include "os/file_system.h"
#include "testkit/temp_dir.h"
#include "xml/document.h"

namespace {

using testkit::TempDir;

constexpr char kEmptyRuleDocument[] = R"(<?xml version="1.0" encoding="utf-8"?><ReportEvents />)";

std::string Names(const std::vector<pugi::xml_node>& nodes) {
  std::string names;
  for (pugi::xml_node node : nodes) {
    if (!names.empty()) names += ' ';
    names += node.attribute("id").value();
  }
  return names;
}

TEST(XmlDocument, EmptyRuleDocumentLoadsAndReloadsFromItsOwnText) {
  xml::XmlDocument document;
  ASSERT_TRUE(document.LoadXml(kEmptyRuleDocument)) << document.LoadError();
  EXPECT_STREQ(document.DocumentElement().name(), "ReportEvents");
  std::string text = document.Xml();
  EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ReportEvents />\n");

  xml::XmlDocument reloaded;
  ASSERT_TRUE(reloaded.LoadXml(text)) << reloaded.LoadError();
  EXPECT_EQ(reloaded.Xml(), text);
}

TEST(XmlDocument, NoDeclarationIsAddedWhenThereWasNone) {
  xml::XmlDocument document;
  ASSERT_TRUE(document.LoadXml("<ReportEvents><rule ruleId=\"a\"/></ReportEvents>"));
  EXPECT_EQ(document.Xml(), "<ReportEvents>\n\t<rule ruleId=\"a\" />\n</ReportEvents>\n");
}

// References are decoded into the tree and escaped exactly once on the way out, so that a
// document survives any number of load and save rounds unchanged.
TEST(XmlDocument, ValuesAreDecodedInTheTreeAndEscapedOnceWhenWritten) {
  xml::XmlDocument document;
  ASSERT_TRUE(document.LoadXml(
      "<r a=\"x &amp; y &lt; &#x41;&#66; &quot;q&quot; &apos;\" b=\"tab&#9;nl&#10;\" "
      "c=\"a\tb\nc\" d=\"&amp;amp;\">t &amp; &gt; &#233;&#x1F600;</r>"))
      << document.LoadError();
  pugi::xml_node root = document.DocumentElement();
  EXPECT_STREQ(root.attribute("a").value(), "x & y < AB \"q\" '");
  EXPECT_STREQ(root.attribute("b").value(), "tab\tnl\n");  // references keep white space
  EXPECT_STREQ(root.attribute("c").value(), "a b c");      // literal white space is normalised
  EXPECT_STREQ(root.attribute("d").value(), "&amp;");
  EXPECT_STREQ(root.text().get(), "t & > \xC3\xA9\xF0\x9F\x98\x80");

  std::string once = document.Xml();
  EXPECT_NE(once.find("d=\"&amp;amp;\""), std::string::npos) << once;
  xml::XmlDocument again;
  ASSERT_TRUE(again.LoadXml(once)) << again.LoadError();
  EXPECT_STREQ(again.DocumentElement().attribute("a").value(), root.attribute("a").value());
  EXPECT_STREQ(again.DocumentElement().attribute("b").value(), root.attribute("b").value());
  EXPECT_STREQ(again.DocumentElement().attribute("d").value(), "&amp;");
  EXPECT_EQ(again.Xml(), once);
}

TEST(XmlDocument, FailedLoadLeavesAnEmptyDocumentAndSaysWhy) {
  xml::XmlDocument document;
  ASSERT_TRUE(document.LoadXml(kEmptyRuleDocument));
  EXPECT_FALSE(document.LoadXml("<ReportEvents><rule/><rule></ReportEvents>"));
  EXPECT_FALSE(document.DocumentElement());
  EXPECT_EQ(document.Xml(), "");
  EXPECT_TRUE(document.SelectNodes("//rule").empty());
  EXPECT_FALSE(document.LoadError().empty());

  ASSERT_TRUE(document.LoadXml(kEmptyRuleDocument));
  EXPECT_EQ(document.LoadError(), "");
}

// The load error is what a person reads in the log: a sentence, and where the fault is.
TEST(XmlDocument, LoadErrorNamesTheFaultAndItsPlace) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"<a>\n  <rule id=\"1\"\n        id=\"2\"/>\n</a>",
       "The attribute \"id\" appears twice in one element (line 3, column 9)."},
      {"<a>\r\n<b>x &nbsp; y</b></a>", "The entity &nbsp; is not defined (line 2, column 6)."},
      {"<a/>\n<b/>", "The document has more than one root element (line 2, column 1)."},
      {"<a>\xC3\xA9\xC3\xA9\xFF</a>", "The text is not valid UTF-8 (line 1, column 6)."},
      {"<a b=\"1 < 2\"/>",
       "The character < is not allowed in an attribute value; write &lt; (line 1, column 9)."},
      {"<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<a></b>",
       "An end tag does not match its start tag, or an element is not closed (line 2, column 6)."},
      {"", "The document is empty (line 1, column 1)."},
      {"<?xml version=\"2.0\"?><a/>",
       "The XML version must be 1.0 or another 1.x, not \"2.0\" (line 1, column 16)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    xml::XmlDocument document;
    EXPECT_FALSE(document.LoadXml(c.text));
    EXPECT_EQ(document.LoadError(), c.error);
  }
}

TEST(XmlDocument, LoadOfAFileThatCannotBeReadFails) {
  TempDir dir;
  xml::XmlDocument document;
  ASSERT_TRUE(document.LoadXml(kEmptyRuleDocument));
  std::string missing = dir.File("missing.xml");
  EXPECT_FALSE(document.Load(missing));
  EXPECT_FALSE(document.DocumentElement());
  EXPECT_EQ(document.LoadError(),
            "Cannot open \"" + missing + "\" for reading: No such file or directory");
}

// A deep document must not exhaust the stack of the checks that walk it.
TEST(XmlDocument, DeepNestingLoads) {
  constexpr int kDepth = 50000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<e a=\"&amp;\">";
  for (int i = 0; i < kDepth; ++i) text += "</e>";
  xml::XmlDocument document;
  ASSERT_TRUE(document.LoadXml(text)) << document.LoadError();
  EXPECT_EQ(document.SelectNodes("//e").size(), static_cast<size_t>(kDepth));
}

// Writing adds white space only between the root's children: content nested inside one is
// written as it stands, so a document's size after a save follows its content, not its depth.
// Documents without nested content are written as an indented save writes them.
TEST(XmlDocument, WritingAddsNoWhiteSpaceInsideNestedContent) {
  const struct {
    const char* name;
    std::string text;
    std::string written;
  } cases[] = {
      {"flat rules, indented", "<?xml version=\"1.0\"?><R a=\"1\"><rule b=\"2\"/><rule/></R>",
       "<?xml version=\"1.0\"?>\n<R a=\"1\">\n\t<rule b=\"2\" />\n\t<rule />\n</R>\n"},
      {"a rule with content among flat ones, comments before and after the root",
       "<!--c--><R a=\"&amp;\"><rule b=\"2\"><c><d/>t</c></rule><rule/></R><!--e-->",
       "<!--c-->\n<R a=\"&amp;\">\n\t<rule b=\"2\"><c><d/>t</c></rule>\n\t<rule />\n</R>\n"
       "<!--e-->\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xml::XmlDocument document;
    ASSERT_TRUE(document.LoadXml(c.text)) << document.LoadError();
    EXPECT_EQ(document.Xml(), c.written);
  }

  constexpr int kDepth = 20000;
  std::string deep = "<R><rule>";
  for (int i = 0; i < kDepth; ++i) deep += "<e>";
  for (int i = 0; i < kDepth; ++i) deep += "</e>";
  deep += "</rule><rule/></R>";
  xml::XmlDocument document;
  ASSERT_TRUE(document.LoadXml(deep)) << document.LoadError();
  const std::string written = document.Xml();
  EXPECT_LT(written.size(), deep.size() + 100);
  xml::XmlDocument again;
  ASSERT_TRUE(again.LoadXml(written)) << again.LoadError();
  EXPECT_EQ(again.SelectNodes("//e").size(), static_cast<size_t>(kDepth));
}

class XmlLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(document_.LoadXml(
        "<ReportEvents>"
        "<rule id=\"1\" ruleId=\"a'b\" practiceCode=\"P1\"/>"
        "<rule id=\"2\" ruleId='a\"b' practiceCode=\"P1\"/>"
        "<rule id=\"3\" ruleId=\"x[1]\" practiceCode=\"P]\"/>"
        "<group><rule id=\"4\" ruleId=\"' or '1'='1\" practiceCode=\"P1\"/></group>"
        "<rule id=\"5\" ruleId=\"\" practiceCode=\"p1\"/>"
        "<rule id=\"6\" practiceCode=\"P1\"/>"
        "</ReportEvents>"))
        << document_.LoadError();
  }

  std::string Find(const char* rule_id, const char* practice_code) {
    pugi::xpath_variable_set variables;
    variables.set("ruleId", rule_id);
    variables.set("practiceCode", practice_code);
    return Names(document_.SelectNodes("//rule[@ruleId=$ruleId and @practiceCode=$practiceCode]",
                                       &variables));
  }

  xml::XmlDocument document_;
};

// Quotes and square brackets in the values are data: they match themselves and never change
// the query.
TEST_F(XmlLookup, VariablesMatchLiterally) {
  EXPECT_EQ(Find("a'b", "P1"), "1");
  EXPECT_EQ(Find("a\"b", "P1"), "2");
  EXPECT_EQ(Find("x[1]", "P]"), "3");
  EXPECT_EQ(Find("' or '1'='1", "P1"), "4");  // found at any depth
  EXPECT_EQ(Find("' or '1'='1", "P]"), "");
  EXPECT_EQ(Find("", "p1"), "5");
  EXPECT_EQ(Find("", "P1"), "");  // case matters; an absent attribute is no empty one
}

TEST_F(XmlLookup, NodesComeInDocumentOrder) {
  EXPECT_EQ(Names(document_.SelectNodes("//rule[@id='5'] | //group/rule | //rule[@id='1']")),
            "1 4 5");
  EXPECT_EQ(Names(document_.SelectNodes("//rule")), "1 2 3 4 5 6");
}

TEST_F(XmlLookup, BadQueriesThrow) {
  for (const char* query : {"//rule[", "count(//rule)", "//rule[@ruleId=$undefined]"}) {
    SCOPED_TRACE(query);
    try {
      document_.SelectNodes(query);
      ADD_FAILURE() << "no exception";
    } catch (const base::Exception& e) {
      EXPECT_NE(std::string(e.what()).find(query), std::string::npos) << e.what();
    }
  }
  pugi::xpath_query number("1 + 1");
  EXPECT_THROW(document_.SelectNodes(number), base::Exception);
}

class XmlEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(document_.LoadXml(
        "<ReportEvents><rule id=\"1\"/><rule id=\"2\"><rule id=\"nested\"/></rule>"
        "<rule id=\"3\"/></ReportEvents>"));
    root_ = document_.DocumentElement();
  }

  xml::XmlElement NewRule(const char* id) {
    xml::XmlElement element = document_.CreateElement("rule");
    element.Node().append_attribute("id") = id;
    return element;
  }

  std::string Children() {
    std::string ids;
    for (pugi::xml_node child : root_.children()) ids += child.attribute("id").value();
    return ids;
  }

  xml::XmlDocument document_;
  pugi::xml_node root_;
};

TEST_F(XmlEdits, AppendReplaceAndRemoveActOnTheRootsChildren) {
  document_.AppendChild(root_, NewRule("4"));
  EXPECT_EQ(Children(), "1234");
  pugi::xml_node placed = document_.ReplaceChild(root_, NewRule("x"), root_.child("rule"));
  EXPECT_STREQ(placed.attribute("id").value(), "x");
  EXPECT_EQ(Children(), "x234");
  document_.RemoveChild(root_, placed.next_sibling());
  EXPECT_EQ(Children(), "x34");
}

TEST_F(XmlEdits, ReplacingOrRemovingANodeThatIsNoChildThrowsAndChangesNothing) {
  pugi::xml_node nested = document_.SelectNodes("//rule[@id='nested']").at(0);
  std::string before = document_.Xml();
  EXPECT_THROW(document_.ReplaceChild(root_, NewRule("x"), nested), base::Exception);
  EXPECT_THROW(document_.RemoveChild(root_, nested), base::Exception);
  EXPECT_THROW(document_.RemoveChild(root_, root_), base::Exception);
  EXPECT_EQ(document_.Xml(), before);
}

TEST_F(XmlEdits, AnElementOutlivesAReloadOfItsDocument) {
  xml::XmlElement element = NewRule("kept");
  ASSERT_TRUE(document_.LoadXml(kEmptyRuleDocument));
  root_ = document_.DocumentElement();
  document_.AppendChild(root_, element);
  document_.AppendChild(root_, element);
  EXPECT_EQ(Children(), "keptkept");
}

TEST(XmlSave, WritesWhatXmlGivesAndLoadReadsItBack) {
  TempDir dir;
  xml::XmlDocument document;
  ASSERT_TRUE(document.LoadXml(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"&lt;\xC3\xA9&gt;\">&amp;</a>"));
  std::string path = dir.File("doc.xml");
  os::WriteFile(path, "older and much longer content that must not survive the save");
  document.Save(path);
  EXPECT_EQ(os::ReadFile(path), document.Xml());

  xml::XmlDocument loaded;
  ASSERT_TRUE(loaded.Load(path)) << loaded.LoadError();
  EXPECT_STREQ(loaded.DocumentElement().attribute("b").value(), "<\xC3\xA9>");
  EXPECT_EQ(loaded.Xml(), document.Xml());
}

TEST(XmlSave, FailuresThrowWithThePathAndTheCause) {
  TempDir dir;
  xml::XmlDocument document;
  ASSERT_TRUE(document.LoadXml(kEmptyRuleDocument));
  std::string no_folder = dir.File("missing/doc.xml");
  try {
    document.Save(no_folder);
    ADD_FAILURE() << "no exception";
  } catch (const base::EInOutError& e) {
    EXPECT_EQ(e.Message(),
              "Cannot open \"" + no_folder + "\" for writing: No such file or directory");
  }
  // A device that takes no data: the write itself fails, not the open.
  try {
    document.Save("/dev/full");
    ADD_FAILURE() << "no exception";
  } catch (const base::EInOutError& e) {
    EXPECT_EQ(e.Message(), "Cannot write to \"/dev/full\": No space left on device");
  }
}

}  // namespace
