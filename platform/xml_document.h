// The XML document that rule documents are held in: a thin layer over pugixml that loads only
// well-formed XML 1.0, serialises as UTF-8, selects nodes by XPath in document order and edits
// elements and attributes.
//
// Nodes are pugixml handles (pugi::xml_node): they do not own anything and stay valid until
// the document that holds them is loaded again or destroyed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace platform {

// An element built apart from any document. pugixml keeps every node inside a document, and
// loading a document again drops all of its nodes, so an element that has to outlive a reload
// of the document it will be placed in lives in a holder of its own until it is placed (a copy
// of it is placed; the holder keeps its own).
class XmlElement {
 public:
  explicit XmlElement(std::string_view name);
  XmlElement(XmlElement&&) = default;
  XmlElement& operator=(XmlElement&&) = default;

  pugi::xml_node Node() const { return holder_.document_element(); }

 private:
  pugi::xml_document holder_;
};

class XmlDocument {
 public:
  XmlDocument() = default;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Replaces the content with the document in the file at `path`. Returns false when the file
  // cannot be read or does not hold a well-formed XML 1.0 document; the document is then empty
  // (no root element) and LoadError() says why. Does not throw for bad content, and never
  // reaches the network or any other file.
  bool Load(const std::string& path);
  // The same for a document given as bytes in memory. The encoding comes from a byte-order
  // mark or the XML declaration; UTF-8 when there is neither.
  bool LoadXml(std::string_view bytes);
  // Why the last load failed; empty after a load that succeeded.
  const std::string& LoadError() const { return load_error_; }

  // The whole document as UTF-8 text; the declaration, if there is one, says UTF-8. Empty when
  // the document is empty.
  std::string Xml() const;
  // Writes Xml() to the file at `path`, replacing it. Throws EInOutError.
  void Save(const std::string& path) const;

  // The root element; an empty handle when there is none.
  pugi::xml_node DocumentElement() const { return document_.document_element(); }

  // The nodes that `xpath` selects, in document order. Variables referred to as $name in the
  // query come from `variables`, so values are matched as data and never read as XPath.
  // Throws platform::Exception for a query that does not compile or evaluate.
  std::vector<pugi::xml_node> SelectNodes(std::string_view xpath,
                                          pugi::xpath_variable_set* variables = nullptr) const;
  std::vector<pugi::xml_node> SelectNodes(const pugi::xpath_query& query) const;

  XmlElement CreateElement(std::string_view name) const { return XmlElement(name); }

  // Places a copy of `element` as the last child of `parent` and returns the copy.
  pugi::xml_node AppendChild(pugi::xml_node parent, const XmlElement& element);
  // Places a copy of `element` where `old_child` stands and removes `old_child`. Throws
  // platform::Exception when `old_child` is not a child of `parent`.
  pugi::xml_node ReplaceChild(pugi::xml_node parent, const XmlElement& element,
                              pugi::xml_node old_child);
  // Removes `child`. Throws platform::Exception when it is not a child of `parent`.
  void RemoveChild(pugi::xml_node parent, pugi::xml_node child);

 private:
  bool Fail(std::string reason);

  pugi::xml_document document_;
  std::string load_error_;
};

}  // namespace platform
