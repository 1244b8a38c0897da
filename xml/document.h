// The XML document that rule documents are held in: a thin layer over pugixml that loads only
// well-formed XML 1.0, serialises as UTF-8, selects nodes by XPath in document order and edits
// elements and attributes.
//
// Nodes are pugixml handles (pugi::xml_node): they do not own anything and stay valid until
// the document that holds them is loaded again or destroyed. Names and values in the tree are
// UTF-8 and decoded: a value written "a &amp; b" in the text is "a & b" in the tree, and is
// escaped again when the document is written.
//
// Loading reads no other file and reaches no network: there are no external entities, and a
// document that would need a DTD (an internal subset, an entity other than the five predefined
// ones) is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xml {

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
  //
  // The encoding comes from the file's byte-order mark (UTF-8, UTF-16LE, UTF-16BE) or else its
  // XML declaration (any encoding glibc's iconv knows, such as ISO-8859-1 or windows-1252);
  // UTF-8 when there is neither. A mark and a declaration that disagree make the load fail.
  bool Load(const std::string& path);
  // The same for the bytes of a document that are in memory already. The document keeps the
  // text and parses it where it is: a caller that has no more use for its text moves it in,
  // which saves a copy (for a document of tens of megabytes that costs as much as the parse).
  bool LoadBytes(std::string bytes);
  // The same for a document given as text, which is UTF-8 like all text in this program: a
  // UTF-8 byte-order mark is skipped, and an encoding that the XML declaration names is not
  // applied (the text is decoded already), though the declaration must be well-formed.
  bool LoadXml(std::string text);
  // Why the last load failed, as a sentence that ends with the line and column of the fault
  // where there is one; empty after a load that succeeded.
  const std::string& LoadError() const { return load_error_; }
  // How many loads the document has had, whatever they gave: a caller that keeps node handles
  // (an index of them, say) compares it to know that they have gone.
  std::uint64_t LoadCount() const { return load_count_; }

  // Has `visitor` called for every element of each document that is loaded from now on, in
  // document order, while the load checks it: a caller that wants to find elements again (an
  // index of them, say) gathers them without walking a large tree once more. An empty visitor
  // ends it. LoadCount() has already counted the load that calls it. A load that fails may have
  // called it for some of its elements, which are gone when the load returns.
  void VisitElementsOnLoad(std::function<void(pugi::xml_node)> visitor) {
    visit_element_ = std::move(visitor);
  }

  // The whole document as UTF-8 text, indented with tabs. The XML declaration is written when
  // the loaded document had one, and then says UTF-8; none is added. Empty when the document is
  // empty.
  std::string Xml() const;
  // The same text handed to `sink` piece by piece as it is made, so that a large document can
  // be written out without being held whole as text.
  void Write(const std::function<void(std::string_view)>& sink) const;
  // Writes Xml() to the file at `path`, replacing its content (not atomically). Throws
  // EInOutError when the file cannot be opened, written or closed.
  void Save(const std::string& path) const;

  // The root element; an empty handle when there is none.
  pugi::xml_node DocumentElement() const { return document_.document_element(); }

  // The nodes that `xpath` selects, in document order. Variables referred to as $name in the
  // query come from `variables`, so values are matched as data and never read as XPath.
  // Throws base::Exception for a query that does not compile or does not give nodes.
  std::vector<pugi::xml_node> SelectNodes(std::string_view xpath,
                                          pugi::xpath_variable_set* variables = nullptr) const;
  std::vector<pugi::xml_node> SelectNodes(const pugi::xpath_query& query) const;

  XmlElement CreateElement(std::string_view name) const { return XmlElement(name); }

  // Places a copy of `element` as the last child of `parent` and returns the copy.
  pugi::xml_node AppendChild(pugi::xml_node parent, const XmlElement& element);
  // Places a copy of `element` where `old_child` stands and removes `old_child`. Throws
  // base::Exception when `old_child` is not a child of `parent`.
  pugi::xml_node ReplaceChild(pugi::xml_node parent, const XmlElement& element,
                              pugi::xml_node old_child);
  // Removes `child`. Throws base::Exception when it is not a child of `parent`.
  void RemoveChild(pugi::xml_node parent, pugi::xml_node child);

 private:
  bool Fail(std::string reason);

  // Parses the text that starts `offset` bytes into `text` (UTF-8, no byte-order mark) into
  // document_, in place: the document keeps `text`, since its nodes point into it. Fails with
  // the reason.
  bool LoadText(std::string text, std::size_t offset);
  void ParseStrictly(std::string text, std::size_t offset);

  std::string text_;  // what document_ was parsed from, in place; declared first, freed last
  pugi::xml_document document_;
  std::string load_error_;
  std::uint64_t load_count_ = 0;
  std::size_t loaded_size_ = 0;  // of the text the document was last parsed from
  std::function<void(pugi::xml_node)> visit_element_;
};

// Makes every document take its memory (node pages and parse buffers) from the arenas of huge
// pages of os::AllocateLarge, which a large document fills far faster than fresh ordinary pages.
// Called once, at start-up, before any document exists; later calls do nothing. Thread-safe.
void UseLargeMemory();

}  // namespace xml
