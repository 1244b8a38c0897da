// The well-formedness rules that pugixml does not enforce, checked on the tree it parsed.
//
// pugixml accepts several kinds of malformed input (two root elements, text outside the root,
// duplicate attributes, '<' in attribute values, stray '&', "]]>" in text, "--" in comments,
// misplaced declarations, names with characters XML does not allow) and, told not to decode
// references, leaves them as they stand in the text. This check finds all of those and decodes
// the references, so that the tree holds the values the document means.
#pragma once

#include <functional>
#include <pugixml.hpp>
#include <string_view>

#include "characters.h"

namespace xml {

// What pugixml parses with for the check below. References are left undecoded so that a bad one
// is seen (pugixml keeps it as text otherwise); declarations, document type declarations and
// top-level text are kept so that their place can be checked; parse_fragment makes pugixml keep
// top-level text instead of dropping it.
constexpr unsigned kTreeCheckParseOptions =
    (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_declaration | pugi::parse_doctype |
    pugi::parse_comments | pugi::parse_pi | pugi::parse_fragment;

// Checks `document`, which pugixml parsed in place in `buffer` with kTreeCheckParseOptions. Node
// names and values point into `buffer`, which is how a fault is placed in the text. `summary` is
// what ScanXmlText found in the text; `has_declaration` says whether the text begins with an XML
// declaration.
//
// `visit_element`, when not empty, is called for every element in document order once its name
// and attributes have passed (its attribute values are then decoded), while the check goes on.
//
// Throws XmlSyntaxError at the first fault; the tree is then partly decoded and must be dropped.
// Documents that would need a DTD (an internal subset, or an entity other than the five
// predefined ones) are refused too: this program reads no DTD.
void CheckXmlTree(pugi::xml_document& document, std::string_view buffer,
                  const XmlTextSummary& summary, bool has_declaration,
                  const std::function<void(pugi::xml_node)>& visit_element = {});

}  // namespace xml
