/*
 * Wraps a pugixml tree with loading, saving, XPath selection and edits through node handles. A
 * failed parse goes through Fail, which empties the tree and records the reason together. New
 * elements are built in a tree of their own and copied under a parent, so later changes must go
 * through the returned handle to reach the document.
 */
#include "platform/xml_document.h"

#include <sstream>

#include "platform/exceptions.h"

namespace platform {

XmlElement::XmlElement(std::string_view name) {
  holder_.append_child(std::string(name).c_str());
}

// TODO(strict): replaced by the strict loader.
bool XmlDocument::Load(const std::string& path) {
  load_error_.clear();
  pugi::xml_parse_result result = document_.load_file(path.c_str());
  if (!result) return Fail(result.description());
  return true;
}

bool XmlDocument::LoadXml(std::string_view bytes) {
  load_error_.clear();
  pugi::xml_parse_result result = document_.load_buffer(bytes.data(), bytes.size());
  if (!result) return Fail(result.description());
  return true;
}

bool XmlDocument::Fail(std::string reason) {
  // A failed parse can leave a partial tree, which is dropped here.
  document_.reset();
  load_error_ = std::move(reason);
  return false;
}

std::string XmlDocument::Xml() const {
  std::ostringstream out;
  document_.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

void XmlDocument::Save(const std::string& path) const {
  if (!document_.save_file(path.c_str(), "\t", pugi::format_default, pugi::encoding_utf8)) {
    ThrowSystemError("Cannot write %s", path, errno);
  }
}

std::vector<pugi::xml_node> XmlDocument::SelectNodes(std::string_view xpath,
                                                     pugi::xpath_variable_set* variables) const {
  try {
    pugi::xpath_query query(std::string(xpath).c_str(), variables);
    return SelectNodes(query);
  } catch (const pugi::xpath_exception& e) {
    throw Exception(std::string("Invalid XPath query \"") + std::string(xpath) + "\": " + e.what());
  }
}

std::vector<pugi::xml_node> XmlDocument::SelectNodes(const pugi::xpath_query& query) const {
  pugi::xpath_node_set found = query.evaluate_node_set(document_);
  // Evaluation does not promise document order, so the set is sorted first.
  found.sort();
  std::vector<pugi::xml_node> nodes;
  nodes.reserve(found.size());
  // node() is empty for a matched attribute, so a query has to select nodes.
  for (const pugi::xpath_node& n : found) nodes.push_back(n.node());
  return nodes;
}

pugi::xml_node XmlDocument::AppendChild(pugi::xml_node parent, const XmlElement& element) {
  pugi::xml_node placed = parent.append_copy(element.Node());
  // The handle is empty when the parent is empty or of a kind that takes no children, such as
  // text.
  if (!placed) throw Exception("Cannot append a child to this node");
  return placed;
}

pugi::xml_node XmlDocument::ReplaceChild(pugi::xml_node parent, const XmlElement& element,
                                         pugi::xml_node old_child) {
  // Two empty handles compare equal, so an empty parent needs its own test.
  if (!parent || old_child.parent() != parent) {
    throw Exception("The node to be replaced is not a child of this node");
  }
  // old_child marks the position, so it has to stay until the copy is in.
  pugi::xml_node placed = parent.insert_copy_before(element.Node(), old_child);
  parent.remove_child(old_child);
  return placed;
}

void XmlDocument::RemoveChild(pugi::xml_node parent, pugi::xml_node child) {
  if (!parent || child.parent() != parent) {
    throw Exception("The node to be removed is not a child of this node");
  }
  // Handles to the child and to anything under it must not be used after this.
  parent.remove_child(child);
}

}  // namespace platform
