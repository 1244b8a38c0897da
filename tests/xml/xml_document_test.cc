// The XML document layer as the rule documents use it: load and write back, key lookups with
// XPath variables, edits of the root's children, saving to a file, and what a failed load
// leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "base/exceptions.h"
#include "os/file_system.h"
#include "testkit/temp_dir.h"
#include "xml/document.h"
#include "xml/scanned_document.h"

namespace {

using testkit::TempDir;

// Written exactly as the document layer writes a new empty element, with a space before the slash
// and a line break at the end, so a test can expect the same bytes back. Other tests load it first
// to have a filled document that a failed load must then clear.
constexpr char kEmptyRuleDocument[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ReportEvents />\n";

// Joins the id values in the order of the nodes, so a comparison with "1 4 5" checks the order as
// well as the selection. A node without an id contributes an empty string, since pugixml returns
// an empty value for a missing attribute.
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

  // A second document reads the written text, so the check covers what was written and not merely
  // what the first object still holds.
  xml::XmlDocument reloaded;
  ASSERT_TRUE(reloaded.LoadXml(text)) << reloaded.LoadError();
  EXPECT_EQ(reloaded.Xml(), text);
}

TEST(XmlDocument, NoDeclarationIsAddedWhenThereWasNone) {
  xml::XmlDocument document;
  ASSERT_TRUE(document.LoadXml("<ReportEvents><rule ruleId=\"a\"/></ReportEvents>"));
  // The attribute is set after the element has been appended and must still appear in the text, so
  // callers can fill in a new element through the returned node. The loaded rule keeps its "/>"
  // while the new one gets " />", which shows that the two are written in different ways.
  document.AppendElement("rule").append_attribute("ruleId") = "b";
  EXPECT_EQ(document.Xml(),
            "<ReportEvents><rule ruleId=\"a\"/><rule ruleId=\"b\" /></ReportEvents>");
}

// References are decoded into the tree; the loaded text is written back as it stands, and the
// values of a new element are escaped exactly once, so that a document survives any number of
// load and save rounds unchanged.
TEST(XmlDocument, ValuesAreDecodedInTheTreeAndEscapedOnceWhenWritten) {
  // The tab and line feed in c are real characters in the XML text, while those in b are character
  // references. The XML rules treat the two differently, hence the two attributes.
  const std::string text =
      "<r a=\"x &amp; y &lt; &#x41;&#66; &quot;q&quot; &apos;\" b=\"tab&#9;nl&#10;\" "
      "c=\"a\tb\nc\" d=\"&amp;amp;\">t &amp; &gt; &#233;&#x1F600;</r>";
  xml::XmlDocument document;
  ASSERT_TRUE(document.LoadXml(text)) << document.LoadError();
  pugi::xml_node root = document.DocumentElement();
  EXPECT_STREQ(root.attribute("a").value(), "x & y < AB \"q\" '");
  EXPECT_STREQ(root.attribute("b").value(), "tab\tnl\n");  // references keep white space
  EXPECT_STREQ(root.attribute("c").value(), "a b c");      // literal white space is normalised
  EXPECT_STREQ(root.attribute("d").value(), "&amp;");
  // The expected bytes are UTF-8: U+00E9 becomes C3 A9 and U+1F600 becomes the four bytes F0 9F 98
  // 80.
  EXPECT_STREQ(root.text().get(), "t & > \xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(document.Xml(), text);

  pugi::xml_node added = document.AppendElement("n");
  // The copies carry the decoded values and not the spelling of the loaded text, so writing the
  // new element has to escape them again. The root handle is used after the append and must still
  // be valid then.
  for (pugi::xml_attribute attribute : root.attributes()) added.append_copy(attribute);
  std::string once = document.Xml();
  // The differences from the loaded text come from the decoding: &#x41;&#66; is now AB, the
  // apostrophe needs no escape between double quotes, and the tab is spelled &#09;. The value of d
  // is the five characters &amp; in the tree, so one escape gives &amp;amp; and a second one would
  // give &amp;amp;amp;.
  EXPECT_NE(once.find("<n a=\"x &amp; y &lt; AB &quot;q&quot; '\" b=\"tab&#09;nl&#10;\" "
                      "c=\"a b c\" d=\"&amp;amp;\" />"),
            std::string::npos)
      << once;
  xml::XmlDocument again;
  ASSERT_TRUE(again.LoadXml(once)) << again.LoadError();
  pugi::xml_node copy = again.DocumentElement().child("n");
  // Compares across two documents, so both must still be alive here. It would catch a value that
  // is well-formed when written but decodes to something else, such as a tab written literally and
  // read back as a space.
  for (const char* name : {"a", "b", "c", "d"}) {
    EXPECT_STREQ(copy.attribute(name).value(), root.attribute(name).value()) << name;
  }
  EXPECT_EQ(again.Xml(), once);
}

TEST(XmlDocument, FailedLoadLeavesAnEmptyDocumentAndSaysWhy) {
  xml::XmlDocument document;
  ASSERT_TRUE(document.LoadXml(kEmptyRuleDocument));
  // The second rule is opened but never closed. The document held a valid root just before, so the
  // checks below also show that nothing of the earlier load remains.
  EXPECT_FALSE(document.LoadXml("<ReportEvents><rule/><rule></ReportEvents>"));
  EXPECT_FALSE(document.DocumentElement());
  EXPECT_EQ(document.Xml(), "");
  EXPECT_TRUE(document.SelectNodes("//rule").empty());
  EXPECT_FALSE(document.LoadError().empty());

  // The same object must be usable after a failure, and a successful load has to clear the old
  // error text.
  ASSERT_TRUE(document.LoadXml(kEmptyRuleDocument));
  EXPECT_EQ(document.LoadError(), "");
}

// The load error is what a person reads in the log: a sentence, and where the fault is.
TEST(XmlDocument, LoadErrorNamesTheFaultAndItsPlace) {
  // A name of 300 bytes is quoted as its first 200 bytes, the ellipsis U+2026 (bytes E2 80 A6) and
  // the full length.
  const std::string long_name(300, 'n');
  const std::string long_name_quoted =
      std::string(200, 'n') + "\xE2\x80\xA6 (a value of 300 bytes)";
  // Lines and columns count from 1, and CR LF is one line break. Columns count characters and not
  // bytes: in the UTF-8 row three characters of markup and two two-byte letters come before the
  // bad byte, so it stands at column 6, not 8. In the long attribute row the second name starts
  // after 3 + 300 + 5 characters, at column 309. For a mismatched end tag the place is the name
  // after "</", so column 6 in "<a></b>".
  struct Case {
    std::string text;
    std::string error;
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
      // A long piece of the text is shown by its start and its length.
      {"<a " + long_name + "='1' " + long_name + "='2'/>",
       "The attribute \"" + long_name_quoted +
           "\" appears twice in one element (line 1, column 309)."},
      {"<a>&" + long_name + ";</a>",
       "The entity &" + long_name_quoted + "; is not defined (line 1, column 4)."},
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
  // The name lies in a fresh temporary directory and no file is created under it, so the open is
  // certain to fail. The full path is part of the expected message.
  std::string missing = dir.File("missing.xml");
  EXPECT_FALSE(document.Load(missing));
  EXPECT_FALSE(document.DocumentElement());
  EXPECT_EQ(document.LoadError(),
            "Cannot open \"" + missing + "\" for reading: No such file or directory");
}

// A deep document must not exhaust the stack of the checks that walk it.
TEST(XmlDocument, DeepNestingLoads) {
  // Each level carries an attribute with a reference, so work on attribute values is needed at
  // every depth and not just at the top. The query below then counts the elements to show that
  // none was lost.
  constexpr int kDepth = 50000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<e a=\"&amp;\">";
  for (int i = 0; i < kDepth; ++i) text += "</e>";
  xml::XmlDocument document;
  ASSERT_TRUE(document.LoadXml(text)) << document.LoadError();
  EXPECT_EQ(document.SelectNodes("//e").size(), static_cast<size_t>(kDepth));
}

// A document that is not edited is written back byte for byte, however it is written, and
// however deep its content.
TEST(XmlDocument, AnUneditedDocumentIsWrittenAsItWasRead) {
  // The first text mixes spellings that a plain tree writer would lose: both kinds of quotes,
  // spaces around the equals sign, CR LF next to LF, character references, a CDATA section, a
  // space inside the end tag, and nodes before and after the root. The second is a byte-order mark
  // with a bare root.
  const std::string texts[] = {
      "<?xml version='1.0' standalone='yes' ?>\r\n<!-- kept -->\r\n<?pi  data ?>\r\n"
      "<R  a = 'x&#9;y' >\r\n\t<rule id='1'\tb=\"&#x41;&amp;\" />  <!--c-->\r\n"
      "<g>\n  <rule id=\"2\"/>\n</g> text &lt; <![CDATA[ <raw> ]]>\r\n</R >\r\n<!--end-->\r\n",
      "\xEF\xBB\xBF<R/>",
  };
  for (const std::string& text : texts) {
    xml::XmlDocument document;
    ASSERT_TRUE(document.LoadXml(text)) << document.LoadError();
    EXPECT_EQ(document.Xml(), text);
  }
  // This part does edit the document, by removing the empty rule at the end. The deep first rule
  // is untouched and must come back unchanged, without the writer running out of stack on its
  // 20000 levels.
  constexpr int kDepth = 20000;
  std::string deep = "<R><rule>";
  for (int i = 0; i < kDepth; ++i) deep += "<e>";
  for (int i = 0; i < kDepth; ++i) deep += "</e>";
  deep += "</rule><rule/></R>";
  xml::XmlDocument document;
  ASSERT_TRUE(document.LoadXml(deep)) << document.LoadError();
  document.RemoveChild(document.DocumentElement().last_child());
  // The expected text cuts the 11 characters of "<rule/></R>" from the end and puts the end tag
  // back.
  EXPECT_EQ(document.Xml(),
            deep.substr(0, deep.size() - std::string("<rule/></R>").size()) + "</R>");
}

// Edits of the root's children change the bytes of those children and nothing else: a new
// element is written as an indented save writes it, in the white space of the element it
// replaces, or on a line of its own after the root's last child, indented as the last element.
class XmlWriteBack : public ::testing::Test {
 protected:
  struct Edit {
    char op;                       // '+' append, '~' replace, '-' remove
    const char* id;                // the id of the new element ('+'), or of the child edited
    const char* new_id = nullptr;  // the id of the replacement ('~')
  };
  // One row is run against both document classes, so the written text must hold for the tree and
  // for the scanned form alike. The edits are applied in their listed order, and a later one may
  // name an id that an earlier one created.
  struct Case {
    const char* name;
    std::string text;
    std::vector<Edit> edits;
    std::string written;
  };

  // Looks at direct children of the root, so a rule nested in a group is not found by its id. An
  // unknown id gives a null node, which the edit methods answer with an exception.
  static pugi::xml_node Child(xml::XmlDocument& document, const char* id) {
    return document.DocumentElement().find_child_by_attribute("id", id);
  }

  // Applies the edits through the tree and compares the text, then loads that text again to show
  // it is still well-formed, and last repeats the edits with CheckScanned. The trace names the row
  // in a failure message, which matters because many rows share these lines.
  static void Check(const Case& c) {
    SCOPED_TRACE(c.name);
    xml::XmlDocument document;
    ASSERT_TRUE(document.LoadXml(c.text)) << document.LoadError();
    for (const Edit& edit : c.edits) {
      if (edit.op == '+') {
        document.AppendElement("rule").append_attribute("id") = edit.id;
      } else if (edit.op == '~') {
        // The replacement gets its id after it has been placed, so a following edit can find it
        // with Child under the new id.
        document.ReplaceChild(Child(document, edit.id), "rule").append_attribute("id") =
            edit.new_id;
      } else {
        document.RemoveChild(Child(document, edit.id));
      }
    }
    const std::string written = document.Xml();
    EXPECT_EQ(written, c.written);
    xml::XmlDocument again;
    EXPECT_TRUE(again.LoadXml(written)) << again.LoadError();
    CheckScanned(c);
  }

  // The same edits of the document held as its text write the same text.
  static void CheckScanned(const Case& c) {
    xml::ScannedDocument document;
    // A scanned document has no nodes to look up, so edits address an element by its position, and
    // this map leads from the id to it. The ids of the root's children are unique within each row;
    // with a duplicate, the last one would win here while Child finds the first.
    std::map<std::string, std::size_t> children;  // by id
    ASSERT_TRUE(document.LoadXml(c.text, [&](const xml::ElementView& element) {
      for (const xml::AttributeView& a : element.attributes) {
        // Depth 1 is the level of the root's children. Without this test the nested rule with the
        // id "in" would enter the map too, although it cannot be edited.
        if (element.depth == 1 && a.name == "id") children[std::string(a.value)] = element.position;
      }
    })) << document.LoadError();
    // Appended elements are not in the text: they are handed to the write, and edits of them
    // change that list.
    std::vector<std::string> appended;
    // Gives the end iterator when the id belongs to an element of the loaded text, which sends the
    // edit on to the branches that work by position.
    auto appended_at = [&](const char* id) {
      return std::find(appended.begin(), appended.end(), id);
    };
    // The list of appended ids is searched before the map, because an element appended earlier in
    // the row has no position and children.at would throw for it.
    for (const Edit& edit : c.edits) {
      if (edit.op == '+') {
        appended.push_back(edit.id);
      } else if (auto at = appended_at(edit.id); at != appended.end()) {
        if (edit.op == '~') {
          *at = edit.new_id;
        } else {
          appended.erase(at);
        }
      } else if (edit.op == '~') {
        // The position keeps standing for the place in the loaded text, even after a replacement.
        // For the edits 1 to 8 and then 8 to 9, the new id 8 is mapped to the position of 1, so
        // the second call replaces at that same position and the result holds 9 alone.
        document.Replace(children.at(edit.id), "rule", {{"id", edit.new_id}});
        children[edit.new_id] = children.at(edit.id);
      } else {
        document.Remove(children.at(edit.id));
      }
    }
    // The write receives the number of appended elements, their name and a function that gives the
    // attributes for an index. When 4 and 5 are appended, 4 becomes 6 and 5 is removed, the list
    // is just 6, so the count is 1 and the function serves index 0.
    EXPECT_EQ(document.Xml({appended.size(), "rule",
                            [&](std::size_t number) -> xml::AttributeTexts {
                              return {{"id", appended[number]}};
                            }}),
              c.written);
  }
};

// Documents as this program writes them keep that look through every kind of edit.
TEST_F(XmlWriteBack, DocumentsInTheWrittenStyleKeepIt) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  // Serves both as the input of most rows and as the expected result of appending two rules to a
  // document with one, so the appended form and the loaded form have to be identical.
  const std::string three = decl +
                            "<R>\n\t<rule id=\"1\" />\n\t<rule id=\"2\" />\n\t<rule id=\"3\" />\n"
                            "</R>\n";
  // An empty-element root has to be opened for the first child and closed up again when the last
  // child goes, whatever the order of removal. The row that removes 1, 3 and 2 must leave no stray
  // line breaks or tabs behind, just "<R />".
  const Case cases[] = {
      {"append to an empty-element root",
       decl + "<R />\n",
       {{'+', "1"}},
       decl + "<R>\n\t<rule id=\"1\" />\n</R>\n"},
      {"append two", decl + "<R>\n\t<rule id=\"1\" />\n</R>\n", {{'+', "2"}, {'+', "3"}}, three},
      {"remove in the middle",
       three,
       {{'-', "2"}},
       decl + "<R>\n\t<rule id=\"1\" />\n\t<rule id=\"3\" />\n</R>\n"},
      {"remove the first",
       three,
       {{'-', "1"}},
       decl + "<R>\n\t<rule id=\"2\" />\n\t<rule id=\"3\" />\n</R>\n"},
      {"remove the last",
       three,
       {{'-', "3"}},
       decl + "<R>\n\t<rule id=\"1\" />\n\t<rule id=\"2\" />\n</R>\n"},
      {"remove all", three, {{'-', "1"}, {'-', "3"}, {'-', "2"}}, decl + "<R />\n"},
      {"replace in the middle",
       three,
       {{'~', "2", "9"}},
       decl + "<R>\n\t<rule id=\"1\" />\n\t<rule id=\"9\" />\n\t<rule id=\"3\" />\n</R>\n"},
      {"replace what replaced, remove one, append",
       three,
       {{'~', "1", "8"}, {'~', "8", "9"}, {'-', "3"}, {'+', "4"}},
       decl + "<R>\n\t<rule id=\"9\" />\n\t<rule id=\"2\" />\n\t<rule id=\"4\" />\n</R>\n"},
      {"append, then replace and remove what was appended",
       three,
       {{'+', "4"}, {'+', "5"}, {'~', "4", "6"}, {'-', "5"}},
       decl + "<R>\n\t<rule id=\"1\" />\n\t<rule id=\"2\" />\n\t<rule id=\"3\" />\n"
              "\t<rule id=\"6\" />\n</R>\n"},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(XmlWriteBack, HandWrittenDocumentsChangeOnlyWhereTheyAreEdited) {
  // The pieces are whole lines, each with its own CR LF, so an expected text is made by leaving
  // out or exchanging a piece. The irregular spacing and quotes make any rewriting of an untouched
  // piece visible.
  const std::string head =
      "<?xml version='1.0' encoding='UTF-8'?>\r\n<!-- rules -->\r\n<R  kind='x' >\r\n";
  const std::string tail = "</R>\r\n<!-- end -->\r\n";
  const std::string one = "  <rule id='1'   b=\"&#9;\" />\r\n";
  // The element has a child and a line break inside, so replacing or removing it must take its
  // whole content and not just its start tag.
  const std::string two = "  <rule id=\"2\"><note>keep\n  me</note></rule>\r\n";
  const std::string note = "  <!-- between -->\r\n";
  const std::string group = "  <g id='g'>\n\t<rule id=\"in\"/>\n  </g>\r\n";
  const std::string three = "  <rule\tid='3'/>\r\n";
  const std::string text = head + one + two + note + group + three + tail;
  // In the append row the new element goes directly after the last child, and the CR LF that stood
  // before the end tag ends up behind the new line. A root that still holds a comment keeps its
  // start and end tags, while one left with nothing but white space is written as an empty
  // element. Text beside a removed child keeps its spaces on both sides, so "a <rule/> b" leaves
  // two spaces between a and b.
  const Case cases[] = {
      {"replace: the rest stays, the new one takes the old one's indent",
       text,
       {{'~', "2", "9"}},
       head + one + "  <rule id=\"9\" />\r\n" + note + group + three + tail},
      {"remove in the middle", text, {{'-', "2"}}, head + one + note + group + three + tail},
      {"remove at the end",
       text,
       {{'-', "3"}},
       head + one + two + note + group + "</R>\r\n<!-- end -->\r\n"},
      {"append: after the last child, indented as the last element, before the end tag",
       text,
       {{'+', "4"}},
       head + one + two + note + group + three.substr(0, three.size() - 2) +
           "\r\n  <rule id=\"4\" />\r\n" + tail},
      {"remove every child but the comment",
       text,
       {{'-', "1"}, {'-', "2"}, {'-', "3"}, {'-', "g"}},
       head + note + tail},
      {"compact: appended without white space",
       "<R><rule id='1'/><rule id='2'/></R>",
       {{'+', "3"}, {'-', "1"}},
       "<R><rule id='2'/><rule id=\"3\" /></R>"},
      {"text between children stays with its white space",
       "<R>a <rule id='1'/> b <x/>\n</R>",
       {{'-', "1"}},
       "<R>a  b <x/>\n</R>"},
      {"append to a root written with start and end tag",
       "<R a='1'></R>",
       {{'+', "1"}},
       "<R a='1'>\n\t<rule id=\"1\" />\n</R>"},
      {"append to an empty-element root with attributes, CR LF lines",
       "<?xml version='1.0'?>\r\n<R a='1'\r\n   />\r\n",
       {{'+', "1"}},
       "<?xml version='1.0'?>\r\n<R a='1'>\r\n\t<rule id=\"1\" />\r\n</R>\r\n"},
      {"remove the only child of a hand-written root",
       "<!--c--><R a='1'  >\n  <rule id='1'/>\n</R>",
       {{'-', "1"}},
       "<!--c--><R a='1' />"},
  };
  for (const Case& c : cases) Check(c);
}

// An appended element takes the indent of the last element of its name, whatever comes after
// that one or stands before it on its line, and the text's own line breaks.
TEST_F(XmlWriteBack, AppendedElementsAreIndentedAsTheLastOfTheirName) {
  // The indent is the white space at the start of the line on which the last rule stands, even if
  // a comment or another rule comes first on that line. In the first row this gives two spaces,
  // not the six of the later group. A line break in front of the root does not count: if the
  // children stand on one line, the new one is added there too. Where the text breaks its lines
  // with CR alone, the new lines do the same.
  const Case cases[] = {
      {"after other elements indented otherwise",
       "<R>\n  <rule id='1'/>\n      <group/>\n</R>\n",
       {{'+', "2"}},
       "<R>\n  <rule id='1'/>\n      <group/>\n  <rule id=\"2\" />\n</R>\n"},
      {"the last of its name after a comment on its line",
       "<R>\n\t<!-- c --><rule id='1'/>\n</R>",
       {{'+', "2"}},
       "<R>\n\t<!-- c --><rule id='1'/>\n\t<rule id=\"2\" />\n</R>"},
      {"the last of its name after another on its line, then a comment",
       "<R>\r\n    <rule id='1'/> <rule id='2'/><!-- c --></R>",
       {{'+', "3"}},
       "<R>\r\n    <rule id='1'/> <rule id='2'/><!-- c -->\r\n    <rule id=\"3\" />\r\n</R>"},
      {"none of its name: a line break and a tab",
       "<R>\n    <group/>\n</R>",
       {{'+', "1"}},
       "<R>\n    <group/>\n\t<rule id=\"1\" />\n</R>"},
      {"a root on one line after a declaration on its own",
       "<?xml version='1.0'?>\n<R><!--c--><rule id='1'/></R>",
       {{'+', "2"}},
       "<?xml version='1.0'?>\n<R><!--c--><rule id='1'/><rule id=\"2\" /></R>"},
      {"CR line ends",
       "<R>\r\t<rule id='1'/>\r</R>\r",
       {{'+', "2"}, {'+', "3"}},
       "<R>\r\t<rule id='1'/>\r\t<rule id=\"2\" />\r\t<rule id=\"3\" />\r</R>\r"},
      {"CR line ends, an empty-element root",
       "<?xml version='1.0'?>\r<R/>\r",
       {{'+', "1"}},
       "<?xml version='1.0'?>\r<R>\r\t<rule id=\"1\" />\r</R>\r"},
      {"CR line ends, after a comment on the last one's line",
       "<R>\r  <rule id='1'/><!--c--></R>",
       {{'+', "2"}},
       "<R>\r  <rule id='1'/><!--c-->\r  <rule id=\"2\" />\r</R>"},
  };
  for (const Case& c : cases) Check(c);
}

// A document read in another encoding is written as UTF-8 and its declaration says so; a
// UTF-8 byte-order mark stays.
TEST(XmlDocument, WrittenAsUtf8WithTheDeclarationMended) {
  // The byte E9 is one letter in ISO-8859-1 and becomes C3 A9 in UTF-8, so the old encoding name
  // would make the written text wrong. Just the name changes; the single quotes and the space
  // before "?>" stay.
  struct Case {
    std::string bytes;
    std::string written;
  } cases[] = {
      {"<?xml version='1.0' encoding='ISO-8859-1' ?>\n<R a='\xE9'><rule id='1'/><x/></R>",
       "<?xml version='1.0' encoding='utf-8' ?>\n<R a='\xC3\xA9'><x/></R>"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><R><rule id='1'/><x/></R>",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><R><x/></R>"},
  };
  for (const Case& c : cases) {
    xml::XmlDocument document;
    // LoadBytes is used because the encoding has to be found from the bytes themselves, by the
    // declaration or the byte-order mark.
    ASSERT_TRUE(document.LoadBytes(c.bytes)) << document.LoadError();
    document.RemoveChild(document.DocumentElement().child("rule"));
    EXPECT_EQ(document.Xml(), c.written);
  }
}

class XmlLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The values hold characters that have a meaning in XPath. Rule 4 lies one level deeper, rule
    // 5 has an empty ruleId and a lower-case practiceCode, and rule 6 has no ruleId at all, so
    // each near miss can be told apart by its id.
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
    // The values are bound as variables and never become part of the query text, which stays the
    // same for every call. The set is passed by address and lives until the query has been
    // evaluated.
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
  // Rule 5 has the empty ruleId but the code p1, and rule 6 has the code P1 but no ruleId. In
  // XPath a comparison with an empty node set is false, even against an empty string.
  EXPECT_EQ(Find("", "P1"), "");  // case matters; an absent attribute is no empty one
}

TEST_F(XmlLookup, NodesComeInDocumentOrder) {
  // The union names the rules in the order 5, 4, 1, so a result in the order of the query would
  // fail.
  EXPECT_EQ(Names(document_.SelectNodes("//rule[@id='5'] | //group/rule | //rule[@id='1']")),
            "1 4 5");
  EXPECT_EQ(Names(document_.SelectNodes("//rule")), "1 2 3 4 5 6");
}

TEST_F(XmlLookup, BadQueriesThrow) {
  // Three different faults: a query that does not parse, one that is valid but gives a number
  // instead of nodes, and one that uses a variable nobody set. The message has to contain the
  // query in each case.
  for (const char* query : {"//rule[", "count(//rule)", "//rule[@ruleId=$undefined]"}) {
    SCOPED_TRACE(query);
    try {
      document_.SelectNodes(query);
      ADD_FAILURE() << "no exception";
    } catch (const base::Exception& e) {
      EXPECT_NE(std::string(e.what()).find(query), std::string::npos) << e.what();
    }
  }
  // The overload for a compiled query meets the same problem later: the expression compiles, and
  // the wrong result type shows up in SelectNodes.
  pugi::xpath_query number("1 + 1");
  EXPECT_THROW(document_.SelectNodes(number), base::Exception);
}

class XmlEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(document_.LoadXml(
        "<ReportEvents><rule id=\"1\"/><rule id=\"2\"><rule id=\"nested\"/></rule>"
        "<rule id=\"3\"/></ReportEvents>"));
    // The handle is taken once and used after the edits, so these tests also rely on edits leaving
    // the root node in place.
    root_ = document_.DocumentElement();
  }

  // Runs the ids of the direct children together, giving "123" after the load; the nested rule is
  // not part of it.
  std::string Children() {
    std::string ids;
    for (pugi::xml_node child : root_.children()) ids += child.attribute("id").value();
    return ids;
  }

  xml::XmlDocument document_;
  pugi::xml_node root_;
};

TEST_F(XmlEdits, AppendReplaceAndRemoveActOnTheRootsChildren) {
  document_.AppendElement("rule").append_attribute("id") = "4";
  EXPECT_EQ(Children(), "1234");
  // The child named "rule" is the first one, with the id 1. Its replacement must take the same
  // place, so the ids read x234 and not 234x.
  pugi::xml_node placed = document_.ReplaceChild(root_.child("rule"), "rule");
  placed.append_attribute("id") = "x";
  EXPECT_EQ(Children(), "x234");
  // The sibling after the replacement is rule 2, which goes together with the rule nested in it.
  document_.RemoveChild(placed.next_sibling());
  EXPECT_EQ(Children(), "x34");
}

TEST_F(XmlEdits, ReplacingOrRemovingANodeThatIsNoChildThrowsAndChangesNothing) {
  // A grandchild of the root, so it is a real node of this document and still not a legal target.
  // The at call throws if the query finds nothing, so the test cannot go on with a missing node.
  pugi::xml_node nested = document_.SelectNodes("//rule[@id='nested']").at(0);
  std::string before = document_.Xml();
  EXPECT_THROW(document_.ReplaceChild(nested, "rule"), base::Exception);
  EXPECT_THROW(document_.RemoveChild(nested), base::Exception);
  // The root is not a child of itself, and a null node is a child of nothing; both must be refused
  // in the same way as the nested rule.
  EXPECT_THROW(document_.RemoveChild(root_), base::Exception);
  EXPECT_THROW(document_.RemoveChild(pugi::xml_node()), base::Exception);
  EXPECT_EQ(document_.Xml(), before);
}

TEST(XmlDocument, ADocumentLoadedOnlyToBeReadCannotBeWritten) {
  // A document opened for reading still builds its tree, so lookups work. Xml throws instead of
  // returning a text that might be taken for the document and saved.
  xml::XmlDocument document(xml::XmlDocument::Use::kReadOnly);
  ASSERT_TRUE(document.LoadXml(kEmptyRuleDocument));
  EXPECT_TRUE(document.DocumentElement());
  EXPECT_THROW(document.Xml(), base::Exception);
}

TEST(XmlSave, WritesWhatXmlGivesAndLoadReadsItBack) {
  TempDir dir;
  xml::XmlDocument document;
  // LoadXml takes the text as UTF-8 although the declaration names another encoding: C3 A9 is read
  // as one letter. The saved file must therefore declare utf-8, or a later load that follows the
  // declaration would read two letters.
  ASSERT_TRUE(document.LoadXml(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"&lt;\xC3\xA9&gt;\">&amp;</a>"));
  std::string path = dir.File("doc.xml");
  // The old content is longer than the new document, so a save that overwrites without truncating
  // would leave its tail in the file and fail the comparison.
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
  // The folder does not exist and Save must not create it; the error has to come from the open and
  // name the full path.
  std::string no_folder = dir.File("missing/doc.xml");
  try {
    document.Save(no_folder);
    ADD_FAILURE() << "no exception";
  } catch (const base::EInOutError& e) {
    EXPECT_EQ(e.Message(),
              "Cannot open \"" + no_folder + "\" for writing: No such file or directory");
  }
#ifndef _WIN32
  // POSIX only: Linux's device that takes no data makes the write itself fail, not the open.
  try {
    // The device can be opened, and the failure comes when data is written. The message therefore
    // starts with "Cannot write to" instead of "Cannot open", and Save must not ignore the failed
    // write.
    document.Save("/dev/full");
    ADD_FAILURE() << "no exception";
  } catch (const base::EInOutError& e) {
    EXPECT_EQ(e.Message(), "Cannot write to \"/dev/full\": No space left on device");
  }
#endif
}

// The steps of a load, timed one by one by a benchmark, run round after round on a text that
// loads, references and all; a text that a load refuses is refused up front, for the same reason.
TEST(XmlLoadSteps, RunRoundAfterRoundOnlyOnWhatLoads) {
  const std::string text =
      "<?xml version='1.0'?>\n<R a='&lt;&#xE9;&gt;'><rule id='1'>a &amp; b</rule><![CDATA[]]></R>";
  xml::XmlLoadSteps steps(text);
  // Repeating the three steps in order shows that one round leaves nothing behind that stops the
  // next, which a benchmark needs when it runs them many times on one object.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_NO_THROW({
      steps.ScanAndCopy();
      steps.Parse();
      steps.CheckTree();
    });
  }

  xml::XmlDocument document;
  // Loading the same text in the ordinary way supplies the expected message, so the two classes
  // must agree on the reason without the wording being repeated here.
  ASSERT_FALSE(document.LoadXml("<R><a></R>"));
  try {
    // The constructor itself has to throw, before any step is run.
    xml::XmlLoadSteps refused("<R><a></R>");
    ADD_FAILURE() << "no exception";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Message(), document.LoadError());
  }
}

}  // namespace
