// Reading back what a store holds: the root's children of a stored rule document's text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "xml/document.h"

namespace testkit {

// Calls `visit` for each child of the root of the document `text`, in order. Nothing stored
// yet (an empty text) visits nothing; a text that does not parse fails the test and visits
// nothing.
inline void ForEachStoredChild(std::string_view text,
                               const std::function<void(pugi::xml_node)>& visit) {
  if (text.empty()) return;
  xml::XmlDocument document;
  if (!document.LoadXml(std::string(text))) {
    ADD_FAILURE() << "The stored document does not parse: " << document.LoadError();
    return;
  }
  for (pugi::xml_node child : document.DocumentElement().children()) visit(child);
}

}  // namespace testkit
