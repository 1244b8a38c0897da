// The references that XML 1.0 allows in text and attribute values without a DTD: character
// references &#N; and &#xH; to a character XML allows, and the five predefined entities.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xml {

struct Reference {
  uint32_t code_point;  // the character it stands for
  const char* end;      // just past its ';'
};

// Reads the reference whose '&' is at `at`, in a value or a run of text that ends at `end`.
// Throws XmlSyntaxError at `offset` (the place of `at` in the document's text) when there is no
// reference there that this program can decode: a malformed one, a lone '&', a character XML
// does not allow, or an entity of a DTD (`has_doctype` says whether the document has a document
// type declaration, which changes only the message). Reads nothing at or past `end`.
Reference ReadReference(const char* at, const char* end, bool has_doctype, std::size_t offset);

}  // namespace xml
