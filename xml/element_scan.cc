// For now the scan is pugixml's parse and the tree checks, walked for the visitor.
#include "element_scan.h"

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "characters.h"
#include "declaration.h"
#include "encoding.h"
#include "syntax_error.h"
#include "tree_check.h"

namespace xml {

RootLayout ScanElements(std::string_view text, const ElementVisitor& visit) {
  if (text.empty()) throw XmlSyntaxError("The document is empty", 0);
  if (text.starts_with(kUtf8ByteOrderMark))
    throw XmlSyntaxError("There is text outside the root element", 0);
  const bool has_declaration = ReadXmlDeclaration(text).has_value();
  const XmlTextSummary summary = ScanAndCopyXmlText(text, nullptr);
  std::string copy(text);
  copy.push_back(' ');
  pugi::xml_document tree;
  pugi::xml_parse_result result = tree.load_buffer_inplace(
      copy.data(), copy.size(), kTreeCheckParseOptions, pugi::encoding_utf8);
  if (!result) throw XmlSyntaxError("The document cannot be parsed", 0);
  std::vector<AttributeView> attributes;
  CheckXmlTree(tree, std::string_view(copy.data(), text.size()), summary, has_declaration,
               [&](pugi::xml_node element) {
                 if (!visit) return;
                 attributes.clear();
                 for (pugi::xml_attribute a : element.attributes())
                   attributes.push_back({a.name(), a.value()});
                 std::size_t depth = 0;
                 for (pugi::xml_node up = element.parent(); up.parent(); up = up.parent()) ++depth;
                 const char* parent =
                     element.parent().type() == pugi::node_element ? element.parent().name() : "";
                 visit({element.name(), attributes,
                        static_cast<std::size_t>(element.name() - copy.data() - 1), depth, parent});
               });
  return ScanRootLayout(text,
                        static_cast<std::size_t>(tree.document_element().name() - copy.data() - 1));
}

void ReadStartTag(std::string_view text, std::size_t position, const ElementVisitor& visit) {
  bool empty = false;
  const std::size_t end = PastTag(text, position, empty);
  std::string tag(text.substr(position, end - position));
  if (!empty) tag.insert(tag.size() - 1, "/");
  ScanElements(tag, [&](const ElementView& element) {
    if (element.depth == 0) visit({element.name, element.attributes, position, 0, ""});
  });
}

}  // namespace xml
