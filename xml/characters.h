// The characters that XML 1.0 allows: in a document at all, and in names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xml {

// What a scan of a document's text found, so that later checks can skip work that would find
// nothing.
struct XmlTextSummary {
  bool has_non_ascii = false;  // a name may need the full Unicode name-character test
  bool has_ampersand = false;  // a value may hold references to check and decode
  bool has_cdata_end = false;  // "]]>" occurs: a CDATA section's end, or a fault in text
};

// Checks that `text` is valid UTF-8 (no overlong form, no surrogate, nothing above U+10FFFF) made
// only of characters XML 1.0 allows anywhere: no C0 control but tab, line feed and carriage
// return, and neither U+FFFE nor U+FFFF. Throws XmlSyntaxError at the first offending byte.
//
// Copies the text to `copy`, which has room for text.size() bytes, on the way: the text is
// read from memory once for both (a rule document is larger than the caches). A null `copy`
// scans only.
XmlTextSummary ScanAndCopyXmlText(std::string_view text, char* copy);

// True for XML's white space (the production S): space, tab, line feed, carriage return.
constexpr bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True for a code point that XML 1.0 allows in a document (the production Char).
bool IsXmlChar(uint32_t code_point);

// True when `name`, valid UTF-8, is an XML 1.0 Name: a name-start character, then name
// characters.
bool IsXmlName(std::string_view name);

// Writes `code_point`, a Unicode scalar value, as UTF-8 (one to four bytes) at `out`; returns the
// position after it.
char* WriteUtf8(uint32_t code_point, char* out);

}  // namespace xml
