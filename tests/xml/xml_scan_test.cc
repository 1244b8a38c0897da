// The document held as its text (xml::ScannedDocument), which one pass over the text checks and
// shows, judged against the tree (xml::XmlDocument) on every document of the strict-loading
// tables and on the cases where a scan that never builds a tree could go wrong: both must give
// the same verdict and the same load error, and when a document loads, the scan must show the
// elements that a walk of the tree finds, with the same values, and write the same text, edited
// or not.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "encoding_cases.h"
#include "wellformed_cases.h"
#include "xml/document.h"
#include "xml/scanned_document.h"

namespace {

using xml_cases::Printable;

// The common form that both loaders' results are reduced to before they are compared. TreeElements
// fills it by walking pugixml nodes, and the callback in ExpectSameLoad fills it from the views
// the scan hands out. ExpectSameElements then compares the two lists index by index, so both must
// be in document order.
struct Element {
  std::string name;
  // A list of pairs rather than a map, so attributes shown in another order, or one shown twice,
  // count as a difference.
  std::vector<std::pair<std::string, std::string>> attributes;
  // Offset of the element's `<` in the parsed text, not of its name.
  std::size_t position;
  // 0 for the root, 1 for its children.
  std::size_t depth;
  // The parent element's name, empty for the root.
  std::string parent;

  // Compares member by member, so a field added to the struct takes part in the comparison at once
  // and must then be filled on both the tree's and the scan's side.
  bool operator==(const Element&) const = default;
};

// Values go through Printable because they may hold line breaks, tabs or non-ASCII bytes that
// would garble a failure message.
std::string Describe(const Element& element) {
  std::string text = "<" + element.name + " at " + std::to_string(element.position) + ", depth " +
                     std::to_string(element.depth) + ", in \"" + element.parent + "\":";
  for (const auto& [name, value] : element.attributes) {
    text += " " + name + "=\"" + Printable(value) + "\"";
  }
  return text;
}

// The elements of the tree in document order, walked without recursion (a document may be
// nested deeper than the call stack allows).
std::vector<Element> TreeElements(const xml::XmlDocument& tree) {
  std::vector<Element> elements;
  // If there is no document element this node is null, the loop below does not run and the list
  // stays empty.
  const pugi::xml_node root = tree.DocumentElement();
  std::size_t depth = 0;
  // A preorder walk whose whole state is `node` and `depth`: go to the first child if there is
  // one, otherwise climb until a next sibling exists. In `<R><x><z/></x><w/></R>` the walk goes
  // down to z at depth 2, climbs to x at depth 1, and steps on to w at the same depth.
  for (pugi::xml_node node = root; node;) {
    // Text, comments, PIs and CDATA sections are stepped over without an entry, but the walk still
    // passes through them to reach the elements that follow.
    if (node.type() == pugi::node_element) {
      // The reference holds only until `elements` grows again, so the entry is filled completely
      // before the walk moves on.
      Element& element = elements.emplace_back();
      element.name = node.name();
      for (pugi::xml_attribute a : node.attributes()) {
        element.attributes.emplace_back(a.name(), a.value());
      }
      // For a parsed element pugixml gives the offset of the name, and the `<` stands one byte
      // before it: in `<R><x/></R>` the name x is at 4, so the position is 3. For a node that was
      // not parsed from the buffer it gives -1, so this holds only for a tree that has not been
      // given new elements.
      element.position = static_cast<std::size_t>(node.offset_debug() - 1);
      element.depth = depth;
      // The root's parent in pugixml is the document node, which is not an element, so the root is
      // recorded as having no parent name.
      element.parent = node == root ? "" : node.parent().name();
    }
    if (node.first_child()) {
      node = node.first_child();
      ++depth;
      continue;
    }
    // The root is tested before its sibling: it can have siblings, such as a comment after its end
    // tag, and climbing must stop there rather than walk on to them. Each step up undoes one
    // `++depth`, so `depth` is 0 again at the root.
    while (node != root && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    // Back at the root everything below it has been visited, and a null node ends the loop.
    // Otherwise the climb stopped at a node that has a next sibling, which lies at the same depth.
    node = node == root ? pugi::xml_node() : node.next_sibling();
  }
  return elements;
}

// Reports only the first element that differs, since one element missed or added by the scan
// shifts all later ones and would make each of them fail too. The sizes are checked without
// stopping, so lists of different length are still compared up to the end of the shorter one and
// the message can show where they part.
void ExpectSameElements(const std::vector<Element>& scanned, const std::vector<Element>& tree) {
  EXPECT_EQ(scanned.size(), tree.size()) << "elements visited";
  for (std::size_t i = 0; i < scanned.size() && i < tree.size(); ++i) {
    if (!(scanned[i] == tree[i])) {
      ADD_FAILURE() << "element " << i << ": scanned " << Describe(scanned[i]) << "\n  tree "
                    << Describe(tree[i]);
      return;
    }
  }
}

// Edits both documents alike, as a merge does: every second child element of the root
// removed, the last one replaced by a new element.
void EditAlike(xml::XmlDocument& tree, xml::ScannedDocument& scanned) {
  // The children are collected before anything is edited, because removing or replacing the node
  // that a range loop stands on would break its iteration.
  std::vector<pugi::xml_node> children;
  for (pugi::xml_node child : tree.DocumentElement().children()) {
    // Only elements are numbered, so text or comments between them do not change which children
    // are edited.
    if (child.type() == pugi::node_element) children.push_back(child);
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    // Read before the edit, while the node still exists. Positions always refer to the text as it
    // was loaded: they are not shifted for earlier removals, so the scanned document must accept
    // original offsets in spite of the edits already made.
    const auto position = static_cast<std::size_t>(children[i].offset_debug() - 1);
    // The last child is tested first, so it is replaced even when its index is even. Of five
    // children, 0 and 2 are removed, 1 and 3 stay and 4 is replaced; a single child is only
    // replaced, and a root without child elements is left as it is.
    if (i + 1 == children.size()) {
      // The value holds `&`, `<` and a double quote, so the edited texts match only if both sides
      // escape a new attribute in the same way.
      tree.ReplaceChild(children[i], "new").append_attribute("k") = "v&<\"";
      scanned.Replace(position, "new", {{"k", "v&<\""}});
    } else if (i % 2 == 0) {
      tree.RemoveChild(children[i]);
      scanned.Remove(position);
    }
  }
}

// Loads `bytes` as a tree and as a scanned text, and expects the two to agree. Returns whether
// the document loaded.
bool ExpectSameLoad(const std::string& bytes) {
  xml::XmlDocument tree;
  const bool tree_loaded = tree.LoadBytes(bytes);
  xml::ScannedDocument scanned;
  std::vector<Element> visited;
  // Names and values are copied into strings here, so `visited` does not depend on how long the
  // data behind a view lives. Elements shown before a refusal may be left in it, but they are not
  // compared.
  const bool scanned_loaded = scanned.LoadBytes(bytes, [&](const xml::ElementView& view) {
    Element& element = visited.emplace_back();
    element.name = view.name;
    for (const xml::AttributeView& a : view.attributes) {
      element.attributes.emplace_back(a.name, a.value);
    }
    element.position = view.position;
    element.depth = view.depth;
    element.parent = view.parent;
  });
  // An EXPECT and not an ASSERT, because gtest's ASSERT macros return without a value and cannot
  // be used in a function that returns bool.
  EXPECT_EQ(scanned_loaded, tree_loaded)
      << "tree: " << (tree_loaded ? "loads" : tree.LoadError())
      << "\n  scan: " << (scanned_loaded ? "loads" : scanned.LoadError());
  // With either side refused there are no two documents to compare, only the messages. If just one
  // side refused, the mismatch has been reported above and the result is still false.
  if (!tree_loaded || !scanned_loaded) {
    EXPECT_EQ(scanned.LoadError(), tree.LoadError());
    return false;
  }
  // The elements and the unedited text must be compared before EditAlike, which changes both
  // documents.
  ExpectSameElements(visited, TreeElements(tree));
  EXPECT_EQ(scanned.Xml(), tree.Xml());
  EditAlike(tree, scanned);
  EXPECT_EQ(scanned.Xml(), tree.Xml()) << "edited";
  return true;
}

TEST(XmlScan, AgreesWithTheTreeOnTheStrictLoadingTable) {
  for (const xml_cases::Case& c : xml_cases::Cases()) {
    SCOPED_TRACE(std::string(c.id) + " " + c.what + ": " + Printable(c.bytes));
    // The table's own verdict is checked as well, so the test also fails when tree and scan agree
    // on the wrong answer.
    EXPECT_EQ(ExpectSameLoad(c.bytes), c.accept);
  }
}

// Only agreement is tested here: the attribute, text and error that the tables expect are not
// compared, and `c.error` serves as a label.
TEST(XmlScan, AgreesWithTheTreeOnDocumentsInOtherEncodings) {
  for (const xml_cases::DecodedCase& c : xml_cases::DecodedCases()) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(ExpectSameLoad(c.bytes));
  }
  for (const xml_cases::RefusedCase& c : xml_cases::RefusedEncodingCases()) {
    SCOPED_TRACE(c.error);
    EXPECT_FALSE(ExpectSameLoad(c.bytes));
  }
}

TEST(XmlScan, AgreesWithTheTreeOnEveryVariant) {
  std::size_t accepted = 0;
  const std::vector<std::string> variants = xml_cases::Variants();
  for (const std::string& variant : variants) {
    SCOPED_TRACE(Printable(variant));
    // No verdict is known for a single variant, so the result is only counted, a bool adding 0 or
    // 1.
    accepted += ExpectSameLoad(variant);
  }
  // Guards against variants that nearly all load or nearly all fail, which would leave one verdict
  // hardly tested. With 1,000 variants, 101 to 899 must load.
  EXPECT_GT(accepted, variants.size() / 10);
  EXPECT_LT(accepted, variants.size() - variants.size() / 10);
}

// Nested `depth` deep: <e><e>...</e></e>, closed or not.
std::string Nested(std::size_t depth, bool closed) {
  std::string text;
  // Each start tag carries its own index, so elements mixed up between depths differ in value too.
  // Nested(2, true) gives `<e a='0'><e a='1'></e></e>`; when not closed, the text ends after the
  // last start tag.
  for (std::size_t i = 0; i < depth; ++i) text += "<e a='" + std::to_string(i) + "'>";
  if (closed) {
    for (std::size_t i = 0; i < depth; ++i) text += "</e>";
  }
  return text;
}

// `text` is a std::string because some cases are built at run time by Nested and ManyAttributes,
// and `accept` is the verdict expected of tree and scan alike.
struct ScanCase {
  const char* what;
  std::string text;
  bool accept;
};

// What a one-pass scan must tell exactly as pugixml's parse and the tree check tell it.
const std::vector<ScanCase>& ScanCases() {
  // Built once, on the first call, since some texts are very large, and the returned reference
  // stays valid. A case written as a plain literal ends at its first NUL byte. Accepted cases are
  // edited too: where the root holds x, y and w among text and comments, x is removed, y stays and
  // w is replaced.
  static const std::vector<ScanCase> cases = {
      // Attribute values.
      {"> and / in values", "<a b='x>y' c=\"/>\" d='/'/>", true},
      {"quotes of the other kind in values", "<a b='say \"x\"' c=\"it's\"/>", true},
      {"tab, LF, CR and CR LF in a value", "<a b=\"1\t2\n3\r4\r\n5\r\r\n6\n\r7\"/>", true},
      {"references to tab, LF and CR beside raw ones",
       "<a b=\"&#9;\t&#10;\n&#13;\r\n&#13;&#10;&#xD;\r&#xA;\"/>", true},
      {"a value of white space only", "<a b=\" \t\r\n \"/>", true},
      {"& at the end of a value", "<a b=\"x&\"/>", false},
      {"& at the very end of the text", "<a/>&", false},
      {"& at the end of unclosed text", "<a>&", false},
      {"reference without ; at the end of a value", "<a b='&amp'/>", false},
      {"character reference without ; at the end of a value", "<a b='&#x41'/>", false},
      {"character reference without digits", "<a>&#x;</a>", false},
      {"character reference with nothing after #", "<a b='&#'/>", false},
      {"< in the last value, after a reference", "<a b='&amp;' c='x&lt;<'/>", false},
      {"]]> in a value", "<a b=']]>'/>", true},
      {"a value without quotes", "<a b=1/>", false},
      {"an attribute without a value", "<a b/>", false},
      {"an attribute with = but no value", "<a b=/>", false},
      {"an unclosed value", "<a b='x/>", false},
      {"white space around = and between attributes", "<a\n\tb\r\n=\r'1'\n c = \"2\"\t/>", true},
      {"a value straight after the name's end", "<a b='1'c='2'/>", false},
      {"a digit after a value", "<a b='1'1/>", false},
      {"a quote after a value", "<a b='1''/>", false},
      {"the same name twice, one in the other quotes", "<a b='1' b=\"1\"/>", false},
      // Elements mostly have the attribute names of the element before them.
      {"the names of the element before, then one of them again",
       "<R><a x='1' y='2'/><a x='1' y='2' x='3'/></R>", false},
      {"the first name of the element before, then it again",
       "<R><a x='1' y='2'/><a x='1' x='2'/></R>", false},
      {"the names of the element before in another order, one twice",
       "<R><a x='1' y='2'/><a y='1' x='2' y='3'/></R>", false},
      {"names that extend the element before's",
       "<R><a x='1' yz='2'/><a x='1' yzw='2' yz='3'/></R>", true},
      {"fewer names than the element before, then more",
       "<R><a x='1' y='2' z='3'/><a x='1'/><b/><a x='1' y='2' z='3' w='4'/></R>", true},
      {"a name of the element before with a character XML does not allow after it",
       "<R><a ab='1'/><a ab\xC3\x97='1'/></R>", false},
      {"long names of the element before, one twice",
       "<R><a abcdefghijklmnopq='1' b='2'/><a abcdefghijklmnopq='1' abcdefghijklmnopq='2'/></R>",
       false},
      {"names at the very end of a text", "<R><a bc='1'/><a bc", false},
      {"names that differ only after four bytes", "<a abcdX='1' abcdY='1' abcd='1'/>", true},
      // Text.
      {"]]> in text", "<a>x]]>y</a>", false},
      {"]]> right after a CDATA section", "<a><![CDATA[x]]>]]></a>", false},
      {"]] > in text", "<a>]] > ]]</a>", true},
      {"> in text", "<a>x > y</a>", true},
      {"< then a space in text", "<a>< b</a>", false},
      {"text after the root", "<a/>x", false},
      {"white space after the root", "<a/> \r\n\t", true},
      {"text of white space only in the root", "<a> \r\n </a>", true},
      {"undefined entity after a DOCTYPE", "<!DOCTYPE a><a>&x;</a>", false},
      // Comments.
      {"-- in a comment", "<a><!-- a--b --></a>", false},
      {"a comment of a >", "<!-->--><a/>", true},
      {"<!--> alone", "<!--><a/>", false},
      {"a comment ending -->", "<a><!--->--></a>", true},
      {"a comment ending --->", "<a><!-- x ---></a>", false},
      {"<!- without the second -", "<a><!- x --></a>", false},
      {"an unclosed comment in the root", "<a><!-- x</a>", false},
      // Processing instructions and declarations.
      {"<?xml inside the root", "<a><?xml version='1.0'?></a>", false},
      {"<?XmL inside the root", "<a><?XmL?></a>", false},
      {"<?xml after the root", "<a/><?xml version=\"1.0\"?>", false},
      {"<?xml-stylesheet inside the root", "<a><?xml-stylesheet href='s'?></a>", true},
      {"<?xml-stylesheet before the root", "<?xml-stylesheet href='s'?><a/>", true},
      {"a declaration then <?xml-stylesheet",
       "<?xml version='1.0'?><?xml-stylesheet href='s'?><a/>", true},
      {"two declarations", "<?xml version='1.0'?><?xml version='1.0'?><a/>", false},
      {"<?xmlfoo?>", "<?xmlfoo?><a/>", true},
      {"<?xml> without white space", "<?xml><a/>", false},
      {"a PI holding ? and >", "<a><?p x?y>z?></a>", true},
      {"a PI whose ? is not followed by >", "<a><?p?x?></a>", false},
      {"a PI target starting with a digit", "<a><?1p?></a>", false},
      {"a PI with a non-ASCII target", "<a><?\xC3\xA9t x?></a>", true},
      {"a PI target with U+00D7", "<a><?p\xC3\x97 x?></a>", false},
      {"an unclosed PI", "<a><?p x</a>", false},
      // CDATA sections.
      {"CDATA at the top level", "<![CDATA[x]]><a/>", false},
      {"CDATA after the root", "<a/><![CDATA[]]>", false},
      {"CDATA in the root holding markup", "<a><![CDATA[<b>&x;]]></a>", true},
      {"CDATA misspelt", "<a><![CDATa[x]]></a>", false},
      {"an unclosed CDATA section", "<a><![CDATA[x</a>", false},
      // Tags.
      {"an end tag with white space before >", "<a></a \t\r\n>", true},
      {"white space before an end tag's name", "<a></ a>", false},
      {"an end tag with an attribute", "<a></a b='1'>", false},
      {"an end tag closed by />", "<a></a/>", false},
      {"mismatched end tags", "<a><b></a></b>", false},
      {"an end tag longer than its start tag's name", "<a></ab>", false},
      {"an end tag shorter than its start tag's name", "<ab></a>", false},
      {"an end tag at the top level", "</a><a/>", false},
      {"an end tag after the root", "<a/></a>", false},
      {"an unclosed child", "<a><b></a>", false},
      {"a root that is an empty-element tag with white space", "<a \n/>", true},
      {"/ then white space before >", "<a/ >", false},
      {"/ alone in a tag", "<a / >", false},
      {"< alone at the end", "<a/><", false},
      {"< then white space", "< a/>", false},
      {"<! unknown in the root", "<a><!ELEMENT a></a>", false},
      {"a start tag cut after its name", "<a><b", false},
      {"a start tag cut in its attributes", "<a><b c='1'", false},
      // Names.
      {"names starting with : and _", "<:a _b='1'><_c/></:a>", true},
      {"names with -, . and digits", "<a-.1 b-.2='1'/>", true},
      {"a name starting with -", "<-a/>", false},
      {"a name starting with .", "<a><.b/></a>", false},
      {"non-ASCII letters in names",
       "<\xC3\xA9l\xC3\xA8ve \xC3\xA0=\"1\" "
       "\xE4\xB8\xAD='2'><\xF0\x90\x80\x80/></\xC3\xA9l\xC3\xA8ve>",
       true},
      {"U+037E (Greek question mark) in a name", "<a\xCD\xBE/>", false},
      {"U+2070 starting a name", "<\xE2\x81\xB0/>", true},
      {"U+203F inside an attribute name", "<a b\xE2\x80\xBF='1'/>", true},
      {"U+203F starting an attribute name", "<a \xE2\x80\xBF='1'/>", false},
      {"U+00D7 in a child's name", "<a><b\xC3\x97/></a>", false},
      // Document type declarations.
      {"DOCTYPE with SYSTEM, > in its literal", "<!DOCTYPE a SYSTEM 'x>y.dtd'><a/>", true},
      {"DOCTYPE with PUBLIC and white space before >", "<!DOCTYPE a PUBLIC '-//x' \"y\" \n><a/>",
       true},
      {"DOCTYPE with a line break after the keyword", "<!DOCTYPE\na>\n<a/>", true},
      {"DOCTYPE with an internal subset", "<!DOCTYPE a [<!ENTITY e 'x'>]><a/>", false},
      {"DOCTYPE with SYSTEM and an empty internal subset", "<!DOCTYPE a SYSTEM \"x\" []><a/>",
       false},
      {"DOCTYPE with PUBLIC but no system literal", "<!DOCTYPE a PUBLIC \"x\"><a/>", false},
      {"DOCTYPE with something after its literal", "<!DOCTYPE a SYSTEM 'x'y><a/>", false},
      {"DOCTYPE with an unclosed literal", "<!DOCTYPE a SYSTEM 'x><a/>", false},
      {"DOCTYPE with a quote in its name", "<!DOCTYPE a\"x\"><a/>", false},
      {"DOCTYPE without a name", "<!DOCTYPE ><a/>", false},
      {"DOCTYPE inside the root", "<a><!DOCTYPE a></a>", false},
      {"DOCTYPE unclosed", "<!DOCTYPE a", false},
      // Depth and breadth.
      {"depth 100,000", Nested(100000, true), true},
      {"depth 100,000, the innermost unclosed", Nested(100000, false), false},
      {"200,000 attributes on one element", xml_cases::ManyAttributes(200000), true},
      {"200,000 attributes, one past the first few dozen named again",
       xml_cases::ManyAttributes(200000, 100), false},
      // The root's content, as an edit of it sees it.
      {"text, comments, PIs and CDATA among the root's children",
       "<?xml version='1.0'?>\n<R> t <x a='1'/>\n u <!--c--><![CDATA[d]]><?p?>\n  <y>\n<z/></y>"
       "\r\n <w/>v</R>\n<!-- after -->\n",
       true},
      {"a root whose last child is text", "<R><x/><y/> end </R>", true},
  };
  return cases;
}

TEST(XmlScan, AgreesWithTheTreeWhereAOnePassScanCouldErr) {
  for (const ScanCase& c : ScanCases()) {
    // The label is cut to 200 bytes because it is built for every case, passing or not, and the
    // deepest document is over a megabyte long.
    SCOPED_TRACE(std::string(c.what) + ": " + Printable(c.text.substr(0, 200)));
    EXPECT_EQ(ExpectSameLoad(c.text), c.accept);
  }
}

// Each prefix of a document that holds every kind of node is refused by both or loaded by both.
TEST(XmlScan, AgreesWithTheTreeOnEveryPrefix) {
  // Cuts fall inside each construct in turn. The root has two child elements, so in every prefix
  // that loads EditAlike removes r and replaces s.
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE R SYSTEM \"r.dtd\">\n<!-- c -->\n"
      "<R a=\"1&amp;2\" b='\t&#x9;'>\r\n <r x=\"y\"/><?p d?><![CDATA[<]]>&lt;t<s></s ></R>\n"
      "<?q?>\n";
  std::size_t accepted = 0;
  // The bound is inclusive: the first prefix is the empty text, which must be refused, and the
  // last is the whole document. The four that load end after `</R>`, after the line feed that
  // follows, after `<?q?>` and after the final line feed. Anything added behind the root changes
  // that count.
  for (std::size_t size = 0; size <= text.size(); ++size) {
    SCOPED_TRACE(Printable(text.substr(0, size)));
    accepted += ExpectSameLoad(text.substr(0, size));
  }
  // Those that end after the root's end tag: the white space and the PI after it, whole or not.
  EXPECT_EQ(accepted, 4u);
}

}  // namespace
