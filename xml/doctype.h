// The document type declarations that a document without a DTD may have:
// <!DOCTYPE Name (S ExternalID)? S? >, with no internal subset.
#pragma once

#include <cstddef>
#include <string_view>

namespace xml {

// Checks a document type declaration: `body` is its text after "<!DOCTYPE" and the white space
// that follows it, up to its closing '>'; `spaced` says whether there was such white space.
// Throws XmlSyntaxError at `offset` (the place of `body` in the document's text) when the
// declaration is malformed or has an internal subset.
void CheckDoctype(std::string_view body, bool spaced, std::size_t offset);

}  // namespace xml
