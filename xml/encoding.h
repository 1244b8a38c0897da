// The character encoding of an XML file: found from its byte-order mark or its XML declaration,
// and converted to the UTF-8 text that the rest of the XML layer reads.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace xml {

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Returns the text of the XML file whose bytes are `bytes`, as UTF-8 without a byte-order mark.
//
// A UTF-8 or UTF-16 (little- or big-endian) byte-order mark decides the encoding, and a
// declaration, if any, must name the same one. Without a mark the declaration names it, and any
// encoding glibc's iconv knows will do as long as the declaration reads the same in it; with
// neither the text is UTF-8. UTF-16 must carry its mark.
//
// The result points into `bytes` when they are UTF-8 already (they are not validated here) and
// into `storage` when they were converted. Throws XmlSyntaxError when the mark and the
// declaration disagree, when the encoding is unknown, or when the bytes are not valid in it. A
// malformed declaration names no encoding here; the parse of the text reports it.
std::string_view DecodeXmlBytes(std::string_view bytes, std::string& storage);

// The same text held in a string of its own, and where it starts there: `bytes` themselves
// after any byte-order mark when they are UTF-8 already (no copy), else their conversion from
// 0. Throws as DecodeXmlBytes does.
std::pair<std::string, std::size_t> DecodeXmlText(std::string bytes);

// True when `name` names UTF-8, in any letter case and with or without punctuation: "UTF-8",
// "utf8", "Utf_8".
bool IsUtf8EncodingName(std::string_view name);

}  // namespace xml
