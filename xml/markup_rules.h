// Rules of XML 1.0 on names, comments, text and attribute values that pugixml does not enforce;
// both the tree check and the one-pass scan apply them.
#pragma once

#include <cstddef>
#include <string_view>

namespace xml {

inline constexpr char kLessThanInValue[] =
    "The character < is not allowed in an attribute value; write &lt;";
inline constexpr char kCdataEndInText[] =
    "The text \"]]>\" is not allowed outside a CDATA section; write ]]&gt;";

// Throws XmlSyntaxError at `offset` unless `name` is an XML 1.0 Name. pugixml takes every byte
// above 0x7F for a name character and judges the ASCII ones as XML does, so a caller need only
// check names with non-ASCII characters.
void CheckName(std::string_view name, std::size_t offset);

// Throws XmlSyntaxError at `offset` (the comment's "<!--") when the text of a comment, between
// "<!--" and "-->", holds "--" or ends with '-'.
void CheckComment(std::string_view text, std::size_t offset);

}  // namespace xml
