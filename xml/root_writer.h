// Writes a document back from the text it was read from, with its root's children as they are
// now: those that stayed are copied as they stood, new elements are written in the white space
// of the child they took the place of or, appended, indented on a line of their own after the
// root's last child. XmlDocument and ScannedDocument both write through it, so that an edit
// looks the same whichever of them made it.
//
// The text must be one that loaded, and `layout` its root's. Hands every piece to the sink as it
// is made; does not throw but what the sink throws.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "root_layout.h"

namespace xml {

// A span of the text: [first, second).
using TextSpan = std::pair<std::size_t, std::size_t>;

class RootWriter {
 public:
  using Sink = std::function<void(std::string_view)>;

  // `text` is the document's UTF-8 text after any byte-order mark (written first when
  // `byte_order_mark`); `declared_encoding`, where it names an encoding other than UTF-8, is
  // written "utf-8", since that is what the text now is.
  RootWriter(std::string_view text, const RootLayout& layout, bool byte_order_mark,
             std::optional<TextSpan> declared_encoding, const Sink& sink);

  // The whole text as it was read.
  void WriteUnchanged() const;

  // Writes what comes before the root's content. A root left without children (`children`
  // false) is written whole, as an empty-element tag, with what follows it: nothing else may be
  // written then.
  void Begin(bool children);
  // The root's child that is the layout's item `item`, as it stood.
  void Kept(std::size_t item);
  // A new element named `name` whose text is `element`: after `gap`, the white space of the
  // child it took the place of, or appended after the root's last child when there is none.
  void New(std::optional<TextSpan> gap, std::string_view name, std::string_view element);
  // What follows the root's last child.
  void End();

  // The text of `element` as an indented save writes it, without a line break after it, in
  // `out` (replaced).
  static void Print(pugi::xml_node element, std::string& out);

 private:
  // Hands text_[begin, end) to the sink, with the declared encoding mended.
  void Copy(std::size_t begin, std::size_t end) const;
  void CopyStretch();
  const std::string& IndentFor(std::string_view name);

  std::string_view text_;
  const RootLayout& layout_;
  bool byte_order_mark_;
  std::optional<TextSpan> declared_encoding_;
  const Sink& sink_;
  std::string_view line_break_;
  // The indent of the last name asked for, kept: appended elements mostly share one.
  std::string indent_name_;
  std::string indent_;
  bool line_ended_ = false;  // the last appended element ended its line
  bool appended_ = false;
  // Children that stood next to each other are copied as one stretch: a merge of a few rules
  // into a large document hands the sink a few pieces, not one for every rule.
  std::size_t stretch_begin_ = 0;
  std::size_t stretch_end_ = 0;
};

}  // namespace xml
