#include "root_writer.h"

#include "characters.h"
#include "encoding.h"
#include "xml/document.h"

namespace xml {
namespace {

constexpr unsigned kFormat = pugi::format_default | pugi::format_no_declaration;

// A line break as the text writes them: as its first line ends, CR LF, CR or LF; LF when the
// text is one line.
std::string_view LineBreakOf(std::string_view text) {
  const std::size_t at = text.find_first_of("\r\n");
  if (at == std::string_view::npos || text[at] == '\n') return "\n";
  return text.substr(at, 2) == "\r\n" ? "\r\n" : "\r";
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// The white space that an element named `name`, appended to the root, is written after: the
// indent of the root's last element of that name as loaded (of the last rule, say, whatever
// other elements, comments or text come after it). That is the white space before it when it
// starts a line. When something else stands before it on its line, a line break and the white
// space that starts that line; but the white space before it as it is when the root's content
// is on one line with it. A line break and a tab when the root held no such element.
std::string AppendIndent(std::string_view source, const RootLayout& layout, std::string_view name,
                         std::string_view line_break) {
  for (auto item = layout.items.rbegin(); item != layout.items.rend(); ++item) {
    if (!item->element || ElementNameAt(source, item->begin) != name) continue;
    const std::string_view gap = source.substr(item->gap_begin, item->begin - item->gap_begin);
    if (HasLineBreak(gap)) return std::string(gap);
    const std::size_t line_end = source.find_last_of("\r\n", item->gap_begin);
    if (line_end == std::string_view::npos || line_end < layout.start_tag_end) {
      return std::string(gap);
    }
    const std::string_view line = source.substr(line_end + 1);
    return std::string(line_break) + std::string(line.substr(0, line.find_first_not_of(" \t")));
  }
  return std::string(line_break) + "\t";
}

// A tag without the `close_size` characters that close it ("/>" or ">") and the white space
// before them: what a tag written otherwise starts with.
std::string_view TagBody(std::string_view tag, std::size_t close_size) {
  tag.remove_suffix(close_size);
  while (!tag.empty() && IsXmlSpace(tag.back())) tag.remove_suffix(1);
  return tag;
}

}  // namespace

RootWriter::RootWriter(std::string_view text, const RootLayout& layout, bool byte_order_mark,
                       std::optional<TextSpan> declared_encoding, const Sink& sink)
    : text_(text),
      layout_(layout),
      byte_order_mark_(byte_order_mark),
      declared_encoding_(declared_encoding),
      sink_(sink),
      line_break_(LineBreakOf(text)) {}

void RootWriter::Print(pugi::xml_node element, std::string& out) {
  out.clear();
  XmlStringWriter writer(out);
  element.print(writer, "", kFormat, pugi::encoding_utf8, 0);
  if (out.ends_with('\n')) out.pop_back();
}

void RootWriter::Copy(std::size_t begin, std::size_t end) const {
  if (begin >= end) return;
  if (declared_encoding_ && begin <= declared_encoding_->first && declared_encoding_->first < end) {
    const auto [at, size] = *declared_encoding_;
    sink_(text_.substr(begin, at - begin));
    sink_("utf-8");
    begin = at + size;
  }
  sink_(text_.substr(begin, end - begin));
}

void RootWriter::WriteUnchanged() const {
  if (byte_order_mark_) sink_(kUtf8ByteOrderMark);
  Copy(0, text_.size());
}

void RootWriter::Begin(bool children) {
  if (byte_order_mark_) sink_(kUtf8ByteOrderMark);
  const std::string_view start_tag =
      text_.substr(layout_.start_tag_begin, layout_.start_tag_end - layout_.start_tag_begin);
  Copy(0, layout_.start_tag_begin);
  if (!children) {
    // Nothing left between the tags: the root is written as a save writes an empty element.
    if (layout_.empty_element) {
      sink_(start_tag);
    } else {
      sink_(TagBody(start_tag, 1));
      sink_(" />");
    }
    Copy(layout_.end, text_.size());
    return;
  }
  if (layout_.empty_element) {
    sink_(TagBody(start_tag, 2));
    sink_(">");
  } else {
    sink_(start_tag);
  }
}

void RootWriter::CopyStretch() {
  Copy(stretch_begin_, stretch_end_);
  stretch_begin_ = stretch_end_ = 0;
}

void RootWriter::Kept(std::size_t item) {
  const RootLayout::Item& stood = layout_.items[item];
  if (stretch_end_ != stood.gap_begin || stretch_begin_ == stretch_end_) {
    CopyStretch();
    stretch_begin_ = stood.gap_begin;
  }
  stretch_end_ = stood.end;
}

const std::string& RootWriter::IndentFor(std::string_view name) {
  if (indent_.empty() || name != indent_name_) {
    indent_name_ = name;
    indent_ = AppendIndent(text_, layout_, name, line_break_);
  }
  return indent_;
}

void RootWriter::New(std::optional<TextSpan> gap, std::string_view name, std::string_view element) {
  CopyStretch();
  if (gap) {
    Copy(gap->first, gap->second);
  } else {
    const std::string& before = IndentFor(name);
    sink_(before);
    line_ended_ = HasLineBreak(before);
    appended_ = true;
  }
  sink_(element);
}

void RootWriter::End() {
  CopyStretch();
  const std::string_view trailing =
      text_.substr(layout_.trailing_begin, layout_.end_tag_begin - layout_.trailing_begin);
  if (appended_ && line_ended_ && !HasLineBreak(trailing)) sink_(line_break_);
  if (layout_.empty_element) {
    sink_("</");
    sink_(ElementNameAt(text_, layout_.start_tag_begin));
    sink_(">");
    Copy(layout_.end, text_.size());
  } else {
    Copy(layout_.trailing_begin, text_.size());
  }
}

}  // namespace xml
