// The XML declaration that may open a document: <?xml version="1.0" encoding="..."
// standalone="..."?>, read strictly to the XML 1.0 grammar.
#pragma once

#include <optional>
#include <string_view>

namespace xml {

struct XmlDeclaration {
  std::string_view version;
  std::string_view encoding;    // empty when none is declared
  std::string_view standalone;  // empty, "yes" or "no"
};

// Reads the declaration that `text` starts with. Returns nullopt when the text does not start
// with one, that is with "<?xml" followed by white space or "?>" (a processing instruction such
// as <?xml-stylesheet ...?> is no declaration). Throws XmlSyntaxError when it does start with one
// that is malformed. Only ASCII is read, so the text may be UTF-8 or the bytes of any encoding
// that keeps ASCII as it is. The views point into `text`.
std::optional<XmlDeclaration> ReadXmlDeclaration(std::string_view text);

}  // namespace xml
