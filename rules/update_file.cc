#include "rules/update_file.h"

#include <pugixml.hpp>

#include "base/exceptions.h"
#include "os/file_system.h"
#include "xml/document.h"

namespace rules {

std::vector<ReportRule> ReadUpdateRules(const std::string& path) {
  if (!os::FileExists(path)) return {};
  // Only read: the document keeps no copy of its text to be written from.
  xml::XmlDocument document(xml::XmlDocument::Use::kReadOnly);
  if (!document.Load(path)) {
    // The parser's or the file system's reason follows, so that the file can be mended.
    throw base::Exception("Error refreshing from " + path + ": " + document.LoadError());
  }
  std::vector<ReportRule> rules;
  for (pugi::xml_node element : document.SelectNodes("//rule")) {
    rules.push_back(ReadRule(element));
  }
  return rules;
}

}  // namespace rules
