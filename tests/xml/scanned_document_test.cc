// The document held as its text (xml::ScannedDocument) against the tree it stands in for
// (xml::XmlDocument): what it tells of an element, the edits it refuses, and how it writes a
// document read in another encoding.
#include "xml/scanned_document.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "testkit/message_of.h"
#include "xml/document.h"

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Each element by its position, as the visit gave it: its attributes.
std::map<std::size_t, Attributes> Visited(xml::ScannedDocument& document, const std::string& text) {
  std::map<std::size_t, Attributes> visited;
  EXPECT_TRUE(document.LoadXml(text, [&](const xml::ElementView& element) {
    Attributes& attributes = visited[element.position];
    for (const xml::AttributeView& a : element.attributes) attributes.emplace_back(a.name, a.value);
  })) << document.LoadError();
  return visited;
}

// Whether an element has child nodes is what its tree says: white space alone is none, and a
// reference, an empty CDATA section, a comment or a processing instruction is one.
TEST(ScannedDocument, TellsChildNodesAsTheTreeDoes) {
  const char* const contents[] = {
      "",      " \r\n\t ",     "x",    "&#32;",      " <!--c--> ",
      "<?p?>", "<![CDATA[]]>", "<e/>", " <e>t</e> ", "&amp;",
  };
  for (const char* content : contents) {
    for (const std::string& text : {"<R>" + std::string(content) + "</R>",
                                    "<R><rule a='>'>" + std::string(content) + "</rule ></R>"}) {
      SCOPED_TRACE(text);
      xml::XmlDocument tree;
      ASSERT_TRUE(tree.LoadXml(text)) << tree.LoadError();
      pugi::xml_node element = tree.DocumentElement();
      if (element.first_child().name() == std::string("rule")) element = element.first_child();
      xml::ScannedDocument document;
      Visited(document, text);
      const std::size_t position = text.starts_with("<R><rule") ? 3 : 0;
      EXPECT_EQ(document.HasChildNodes(position), static_cast<bool>(element.first_child()));
    }
  }
  xml::ScannedDocument empty;
  Visited(empty, "<R/>");
  EXPECT_FALSE(empty.HasChildNodes(0));
}

TEST(ScannedDocument, TellsWhereAnElementStandsAndWhatItHolds) {
  const std::string text =
      "<?xml version='1.0'?>\n<R a='1'>\n  <rule id='1' v='a&amp;b&#x9;c\td'/>\n"
      "  <g><rule id='2'/></g>\n</R>";
  xml::ScannedDocument document;
  const std::map<std::size_t, Attributes> visited = Visited(document, text);
  ASSERT_EQ(visited.size(), 4u);
  const std::size_t root = text.find("<R"), one = text.find("<rule id='1'"),
                    group = text.find("<g"), two = text.find("<rule id='2'");
  EXPECT_EQ(document.RootName(), "R");
  EXPECT_EQ(document.RootPosition(), root);
  EXPECT_EQ(document.RootChildHolding(root), std::string::npos);
  EXPECT_EQ(document.RootChildHolding(one), one);
  EXPECT_EQ(document.RootChildHolding(two), group);
  EXPECT_EQ(visited.at(one), (Attributes{{"id", "1"}, {"v", "a&b\tc d"}}));
  for (const auto& [position, attributes] : visited) {
    EXPECT_EQ(document.AttributesAt(position), attributes);
  }
}

TEST(ScannedDocument, EditsOnlyChildrenOfTheRoot) {
  const std::string text = "<R>\n  <rule id='1'/>\n  <g><rule id='2'/></g>\n</R>";
  xml::ScannedDocument document;
  Visited(document, text);
  constexpr char kReplaced[] = "The node to be replaced is not a child of this node";
  constexpr char kRemoved[] = "The node to be removed is not a child of this node";
  using testkit::MessageIfAny;
  for (std::size_t position : {text.find("<R"), text.find("<rule id='2'"), std::size_t{1}}) {
    SCOPED_TRACE(position);
    EXPECT_EQ(MessageIfAny<base::Exception>([&] { document.Replace(position, "rule", {}); }),
              kReplaced);
    EXPECT_EQ(MessageIfAny<base::Exception>([&] { document.Remove(position); }), kRemoved);
  }
  EXPECT_EQ(document.Xml(), text);
  const std::size_t one = text.find("<rule id='1'");
  document.Remove(one);
  EXPECT_EQ(MessageIfAny<base::Exception>([&] { document.Remove(one); }), kRemoved);
  EXPECT_EQ(MessageIfAny<base::Exception>([&] { document.Replace(one, "rule", {}); }), kReplaced);
  EXPECT_EQ(document.Xml(), "<R>\n  <g><rule id='2'/></g>\n</R>");
}

// Bytes in another encoding are written as UTF-8 and the declaration says so, as the tree
// writes them; a refused load says what the tree's load says.
TEST(ScannedDocument, LoadsAndWritesBytesAsTheTreeDoes) {
  const std::string bytes[] = {
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<R a=\"\xE9\">\n\t<rule id=\"1\" "
      "/>\n</R>\n",
      "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><R><rule id='1'/></R>",
      std::string("\xFF\xFE<\0R\0/\0>\0", 10),
  };
  for (const std::string& text : bytes) {
    xml::XmlDocument tree;
    ASSERT_TRUE(tree.LoadBytes(text)) << tree.LoadError();
    tree.AppendElement("rule").append_attribute("id") = "2";
    xml::ScannedDocument document;
    ASSERT_TRUE(document.LoadBytes(text)) << document.LoadError();
    EXPECT_EQ(document.Xml({1, "rule",
                            [](std::size_t) -> xml::AttributeTexts {
                              return {{"id", "2"}};
                            }}),
              tree.Xml());
  }
  for (const std::string& text :
       {std::string("<R><rule a='1' a='2'/></R>"),
        std::string("<?xml version='1.0' encoding='x-none'?><R/>"), std::string("\xFE\xFF<R/>"),
        std::string("<R>&unknown;</R>"), std::string("<R>\n<a></b></R>")}) {
    SCOPED_TRACE(text);
    xml::XmlDocument tree;
    xml::ScannedDocument document;
    EXPECT_FALSE(tree.LoadBytes(text));
    EXPECT_FALSE(document.LoadBytes(text));
    EXPECT_EQ(document.LoadError(), tree.LoadError());
    EXPECT_FALSE(document.HasRoot());
    EXPECT_EQ(document.Xml(), "");
  }
}

// A text kept where it was read (a database's result) loads, refuses and writes as a string of
// the document's own does, and stays as long as the document.
TEST(ScannedDocument, TextKeptElsewhereServesAsAStringOfItsOwn) {
  for (const std::string text : {"\xEF\xBB\xBF<R>\n\t<rule id='1'/>\n</R>", "<R><a></R>"}) {
    SCOPED_TRACE(text);
    auto keeper = std::make_shared<const std::string>(text);
    xml::ScannedDocument kept;
    xml::ScannedDocument own;
    std::vector<std::size_t> kept_positions, own_positions;
    const bool loaded = kept.LoadXml(*keeper, keeper, [&](const xml::ElementView& element) {
      kept_positions.push_back(element.position);
    });
    EXPECT_EQ(own.LoadXml(text,
                          [&](const xml::ElementView& element) {
                            own_positions.push_back(element.position);
                          }),
              loaded);
    EXPECT_EQ(kept.LoadError(), own.LoadError());
    EXPECT_EQ(kept_positions, own_positions);
    EXPECT_EQ(keeper.use_count(), loaded ? 2 : 1);
    if (!loaded) continue;
    kept.Remove(kept_positions.at(1));
    own.Remove(own_positions.at(1));
    EXPECT_EQ(kept.Xml(), own.Xml());
    kept = xml::ScannedDocument();
    EXPECT_EQ(keeper.use_count(), 1);
  }
}

}  // namespace
