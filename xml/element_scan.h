// The one pass over a document's text that ScannedDocument loads with: it checks the text as
// strictly as XmlDocument's load does (characters, the declaration, names, tags, attributes and
// their duplicates, references, comments, processing instructions, CDATA sections, the document
// type declaration, nesting, what may stand outside the root) and shows every element to a
// visitor, without building a tree.
//
// It accepts exactly the texts that XmlDocument's load accepts, and gives each element's
// attribute values as its tree holds them. Its own fault messages may differ from the load's: a
// caller that shows a fault asks XmlDocument's load for its words and place.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "root_layout.h"
#include "xml/scanned_document.h"

namespace xml {

// Checks `text`, UTF-8 after any byte-order mark as XmlDocument parses it, and calls `visit`
// (when not empty) for every element in document order once its start tag has passed. Returns
// where the root's tags and children stand, as ScanRootLayout gives them. Throws XmlSyntaxError
// at the first fault. Linear in the text; never recurses, so any depth of nesting is read.
RootLayout ScanElements(std::string_view text, const ElementVisitor& visit);

// The attributes of the start tag whose '<' is `position` bytes into `text`, which ScanElements
// accepted: calls `visit` with the element as ScanElements did, its depth 0 and its parent "".
void ReadStartTag(std::string_view text, std::size_t position, const ElementVisitor& visit);

}  // namespace xml
