// The XML document that rule documents are held in: a thin layer over pugixml that loads only
// well-formed XML 1.0, selects nodes by XPath in document order, appends, replaces and removes
// the root's children, and writes back as UTF-8 the text it loaded, changed only where the
// root's children were: whatever else a person or another tool wrote stays as it was.
//
// Nodes are pugixml handles (pugi::xml_node): they do not own anything and stay valid until
// the document that holds them is loaded again or destroyed. Names and values in the tree are
// UTF-8 and decoded: a value written "a &amp; b" in the text is "a & b" in the tree, and is
// escaped again when a new element is written.
//
// Loading reads no other file and reaches no network: there are no external entities, and a
// document that would need a DTD (an internal subset, an entity other than the five predefined
// ones) is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace xml {

struct RootLayout;

class XmlDocument {
 public:
  enum class Use {
    kReadAndWrite,  // keeps a copy of the text it loaded, from which it is written
    kReadOnly,      // keeps only the tree: Xml, Write and Save throw
  };

  explicit XmlDocument(Use use = Use::kReadAndWrite);
  ~XmlDocument();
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
  // A document loaded to be written also keeps a copy as it was, to write from.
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

  // The whole document as UTF-8 text: the text it was loaded from, byte for byte (a UTF-8
  // byte-order mark included), but for
  // - the root's children that were appended, replaced or removed since. A new element is
  //   written as an indented save writes it (`<rule a="1" />`, its values escaped), after the
  //   white space that stood before the element it replaced or, appended, after the last of
  //   the root's children, and before the white space that stood before the root's end tag;
  //   appended, it gets the indent of the loaded root's last element of its name: the white
  //   space before that element when it starts its line, else a line break and the white space
  //   that starts its line (as it stood when the root's content is on one line with it); a line
  //   break and a tab when there was none. Line breaks are written as the text's first one is:
  //   CR LF, CR or LF. A removed child goes with the white space
  //   before it. A root left without children is written as an empty-element tag (`<R />`); an
  //   empty-element root that gains children gets an end tag;
  // - an XML declaration that names another encoding than UTF-8, which says "utf-8" instead,
  //   since that is what the text is.
  // Empty when the document is empty. Throws base::Exception for a document loaded kReadOnly.
  std::string Xml() const;
  using Sink = std::function<void(std::string_view)>;
  // The same text handed to `sink` piece by piece, as unchanged stretches and new elements, so
  // that a large document can be written out without being held whole as text twice.
  void Write(const Sink& sink) const;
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

  // Edits of the root's children, the only edits that Write shows: nodes of the loaded
  // document that are changed in place are written as they were read.
  //
  // Appends a new element named `name` as the root's last child and returns it, for the caller
  // to give it attributes. Its memory comes from the document, like every other node's.
  pugi::xml_node AppendElement(std::string_view name);
  // Puts a new element named `name` where `old_child` stands, removes `old_child` and returns
  // the new element. Throws base::Exception when `old_child` is not a child of the root.
  pugi::xml_node ReplaceChild(pugi::xml_node old_child, std::string_view name);
  // Removes `child`. Throws base::Exception when it is not a child of the root.
  void RemoveChild(pugi::xml_node child);

 private:
  friend std::string TreeLoadError(std::string text, std::size_t offset);

  bool Fail(std::string reason);

  // Parses the text that starts `offset` bytes into `text` (UTF-8, no byte-order mark) into
  // document_, in place: the document keeps `text`, since its nodes point into it. Fails with
  // the reason.
  bool LoadText(std::string text, std::size_t offset);
  void ParseStrictly(std::string text, std::size_t offset);

  // Where the root's content stands in source_, found when an edit or a write first needs it.
  const RootLayout& Layout() const;
  // The white space before `child`, a child of the root, as offsets into source_: its own when
  // it was loaded, that of the child it took the place of when it did; none when appended.
  std::optional<std::pair<std::size_t, std::size_t>> GapOf(pugi::xml_node child) const;
  // Throws `failure` when `child` is not a child of the root.
  void RequireRootChild(pugi::xml_node child, const char* failure) const;
  // Drops the text of the last load and all that was noted about it.
  void ForgetText();

  Use use_;
  std::string text_;  // what document_ was parsed from, in place; declared first, freed last
  // The text as loaded, UTF-8 after any byte-order mark, with the declaration's encoding mended;
  // offsets into the tree's parse (pugixml's offset_debug) are offsets into it.
  std::string source_;
  bool byte_order_mark_ = false;
  // Where source_ names an encoding other than UTF-8 in its declaration (offset, size).
  std::optional<std::pair<std::size_t, std::size_t>> declared_encoding_;
  bool edited_ = false;  // since the load
  mutable std::unique_ptr<RootLayout> layout_;
  // The white space before each element that took the place of one of the loaded document,
  // as offsets into source_.
  std::unordered_map<const pugi::xml_node_struct*, std::pair<std::size_t, std::size_t>>
      replacement_gaps_;
  pugi::xml_document document_;
  std::string load_error_;
  std::uint64_t load_count_ = 0;
  std::function<void(pugi::xml_node)> visit_element_;
};

// A pugixml writer that appends what a save of a node or a tree gives it to `out`.
class XmlStringWriter : public pugi::xml_writer {
 public:
  explicit XmlStringWriter(std::string& out) : out_(out) {}
  void write(const void* data, std::size_t size) override {
    out_.append(static_cast<const char*>(data), size);
  }

 private:
  std::string& out_;
};

// The steps of a strict load, each on its own, for a benchmark that times them: the scan of the
// characters, which copies the text as a load does; pugixml's parse of the copy, in place; the
// checks that pugixml does not make, on the tree it parsed. Each round runs them in that order,
// as a load does: the parse cuts up the copy and the check decodes the tree.
class XmlLoadSteps {
 public:
  // For `text`, UTF-8 without a byte-order mark, which must outlive the steps. Throws
  // base::Exception, with the load error, for a text that LoadXml refuses; the steps then do
  // not fail.
  explicit XmlLoadSteps(std::string_view text);
  ~XmlLoadSteps();
  XmlLoadSteps(const XmlLoadSteps&) = delete;
  XmlLoadSteps& operator=(const XmlLoadSteps&) = delete;

  void ScanAndCopy();
  void Parse();
  void CheckTree();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Makes every document take its memory (node pages and parse buffers) from the arenas of huge
// pages of os::AllocateLarge, which a large document fills far faster than fresh ordinary pages.
// Called once, at start-up, before any document exists; later calls do nothing. Thread-safe.
void UseLargeMemory();

}  // namespace xml
