#include "rules/update_file.h"

#include <pugixml.hpp>

#include "base/exceptions.h"
#include "base/quote.h"
#include "os/file_system.h"
#include "xml/document.h"

namespace rules {

std::vector<ReportRule> ReadUpdateRules(const std::string& path) {
  if (!os::FileExists(path)) return {};
  // Only read: the document keeps no copy of its text to be written from.
  xml::XmlDocument document(xml::XmlDocument::Use::kReadOnly);
  if (!document.Load(path)) {
    // The parser's or the file system's reason follows, so that the file can be mended.
    throw base::Exception("Error refreshing from " + base::BoundedQuote(path) + ": " +
                          document.LoadError());
  }
  const std::vector<pugi::xml_node> elements = document.SelectNodes("//rule");
  std::vector<ReportRule> rules;
  // Grown by doubling, a list of a few hundred thousand records would hold one and a half
  // times their size at the step, while the tree is still there.
  rules.reserve(elements.size());
  for (pugi::xml_node element : elements) {
    rules.push_back(ReadRule(element));
  }
  return rules;
}

}  // namespace rules
