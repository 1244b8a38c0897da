// A document held as the text it was read from, never as a tree: one strict pass over the text
// checks it as XmlDocument's load does and shows each element to the caller, which keeps what
// it wants of them; edits of the root's children are noted beside the text, and the write copies
// the text between them. A merge into a large document thus costs one read, one scan and one
// write of it, however few of its rules the merge touches.
//
// A ScannedDocument owns its text (the bytes as read, or their conversion to UTF-8). Positions
// are byte offsets into that text to an element's '<'; they name an element in the calls below.
// Views handed to a visitor are valid only during the call. One thread; nothing blocks but the
// caller's own sink. Loads fail by their return value, edits throw base::Exception.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xml {

// An attribute of an element as a tree would hold it: line breaks and white space folded to
// spaces, then references decoded.
struct AttributeView {
  std::string_view name;
  std::string_view value;
};

// An element as the scan meets it, at its start tag.
struct ElementView {
  std::string_view name;
  std::span<const AttributeView> attributes;  // in the order written
  std::size_t position;                       // of its '<' in the document's text
  std::size_t depth;                          // 0 for the root, 1 for the root's children, ...
  std::string_view parent;  // the name of the element it stands in; "" for the root
};

// Called for every element of a document in document order, while the scan checks it.
using ElementVisitor = std::function<void(const ElementView&)>;

// The attributes of an element to be written, as (name, text), in the order they are written.
using AttributeTexts = std::vector<std::pair<const char*, std::string>>;

// Elements that are not in the text, to be written after the root's last child: `count`
// elements named `name`, the one of each number with the attributes `attributes` gives it.
struct NewElements {
  std::size_t count = 0;
  const char* name = "";
  std::function<AttributeTexts(std::size_t number)> attributes = {};
};

class ScannedDocument {
 public:
  using Sink = std::function<void(std::string_view)>;

  ScannedDocument();
  ~ScannedDocument();
  ScannedDocument(ScannedDocument&&) noexcept;
  ScannedDocument& operator=(ScannedDocument&&) noexcept;

  // Replaces the content with the document whose bytes are `bytes`, encoded as XmlDocument's
  // LoadBytes reads them, and calls `visit` for each of its elements. Returns false when they
  // are no well-formed XML 1.0 document: LoadError() then says why, in the words, line and column
  // of XmlDocument's LoadError(), and the document is empty. A load that fails may have visited
  // some elements first.
  bool LoadBytes(std::string bytes, const ElementVisitor& visit = {});
  // The same for UTF-8 text, as XmlDocument's LoadXml reads it.
  bool LoadXml(std::string text, const ElementVisitor& visit = {});
  // The same for UTF-8 text that stays where it is, in memory that `keeper` keeps: a database's
  // result, say, which is then never copied. The document holds `keeper` as long as the text.
  bool LoadXml(std::string_view text, std::shared_ptr<const void> keeper,
               const ElementVisitor& visit = {});
  const std::string& LoadError() const { return load_error_; }

  // Calls `visit` for each element of the text as loaded, edits not applied, as the load did.
  void VisitElements(const ElementVisitor& visit) const;

  // Whether a document is loaded: it has a root element.
  bool HasRoot() const;
  std::string_view RootName() const;
  std::size_t RootPosition() const;
  // The position of the root's child, as loaded, that the element at `position` is or stands
  // in; `position` itself for a child of the root, npos for the root.
  std::size_t RootChildHolding(std::size_t position) const;
  // Whether the element at `position` has child nodes, as a tree would: elements, comments,
  // processing instructions, CDATA sections or text that is not all white space.
  bool HasChildNodes(std::size_t position) const;
  // The attributes of the element at `position`, as the visit gave them.
  std::vector<std::pair<std::string, std::string>> AttributesAt(std::size_t position) const;

  // Puts a new element `name` with `attributes` in the place of the root's child at `position`,
  // after the white space that stood before it; a child replaced may be replaced again. Throws
  // base::Exception "The node to be replaced is not a child of this node" when the element at
  // `position` is no child of the root, or was removed.
  void Replace(std::size_t position, std::string_view name, const AttributeTexts& attributes);
  // Removes the root's child at `position` with the white space before it. Throws as Replace
  // does ("The node to be removed ...").
  void Remove(std::size_t position);

  // The document as UTF-8 text, as XmlDocument::Xml gives it for the same edits, with
  // `appended` after the root's last child as XmlDocument writes appended elements; empty when
  // no document is loaded. Write hands it to `sink` piece by piece.
  std::string Xml(const NewElements& appended = {}) const;
  void Write(const Sink& sink, const NewElements& appended = {}) const;

 private:
  struct State;
  bool Fail(std::string reason);
  bool LoadText(std::string text, std::size_t offset, const ElementVisitor& visit);
  bool LoadState(std::unique_ptr<State> state, const ElementVisitor& visit);

  std::unique_ptr<State> state_;  // null while nothing is loaded
  std::string load_error_;
};

}  // namespace xml
