// XmlDocument's strict load, asked only for its verdict: the words and place of a fault as
// XmlDocument::LoadError() gives them, for a loader that finds faults in its own way and shows
// them as XmlDocument does.
#pragma once

#include <cstddef>
#include <string>

namespace xml {

// The load error of `text` when its document starts `offset` bytes in (after a UTF-8
// byte-order mark), as XmlDocument::LoadError() says it after the load; empty when it loads.
std::string TreeLoadError(std::string text, std::size_t offset);

}  // namespace xml
