// Writing a document back as it was read, and the edits of the root's children that it shows.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/exceptions.h"
#include "characters.h"
#include "encoding.h"
#include "os/large_memory.h"
#include "root_layout.h"
#include "xml/document.h"

namespace xml {
namespace {

constexpr unsigned kFormat = pugi::format_default | pugi::format_no_declaration;

// The offset into the parsed text at which `node`, a node of a tree parsed in place, starts
// (pugixml knows where its name or value starts); -1 for a node that was not parsed.
std::ptrdiff_t OffsetOf(pugi::xml_node node) { return node.offset_debug(); }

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

// The name of the element whose start tag's '<' is at `begin`.
std::string_view ElementNameAt(std::string_view text, std::size_t begin) {
  const std::string_view name = text.substr(begin + 1);
  return name.substr(0, name.find_first_of(" \t\r\n/>"));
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

std::string XmlDocument::Xml(const AppendedElements& appended) const {
  std::string text;
  // About the size it was loaded with: a string grown by doubling would touch twice the memory
  // and copy the text on every step.
  text.reserve(source_.size() + source_.size() / 8);
  os::AdviseHugePages(text.data(), text.capacity());
  Write([&text](std::string_view piece) { text.append(piece); }, appended);
  return text;
}

void XmlDocument::Copy(std::size_t begin, std::size_t end, const Sink& sink) const {
  if (begin >= end) return;
  const std::string_view source(source_);
  if (declared_encoding_ && begin <= declared_encoding_->first && declared_encoding_->first < end) {
    const auto [at, size] = *declared_encoding_;
    sink(source.substr(begin, at - begin));
    sink("utf-8");
    begin = at + size;
  }
  sink(source.substr(begin, end - begin));
}

void XmlDocument::Write(const Sink& sink, const AppendedElements& appended) const {
  if (use_ == Use::kReadOnly) {
    throw base::Exception("The document was loaded to be read, and cannot be written");
  }
  const pugi::xml_node root = document_.document_element();
  if (!root) return;
  if (byte_order_mark_) sink(kUtf8ByteOrderMark);
  if (!edited_ && appended.count == 0) {
    Copy(0, source_.size(), sink);
    return;
  }
  const RootLayout& layout = Layout();
  const std::string_view start_tag = std::string_view(source_).substr(
      layout.start_tag_begin, layout.start_tag_end - layout.start_tag_begin);
  Copy(0, layout.start_tag_begin, sink);
  if (!root.first_child() && appended.count == 0) {
    // Nothing left between the tags: the root is written as a save writes an empty element.
    if (layout.empty_element) {
      sink(start_tag);
    } else {
      sink(TagBody(start_tag, 1));
      sink(" />");
    }
    Copy(layout.end, source_.size(), sink);
    return;
  }
  if (layout.empty_element) {
    sink(TagBody(start_tag, 2));
    sink(">");
  } else {
    sink(start_tag);
  }
  WriteRootContent(layout, appended, sink);
}

void XmlDocument::WriteRootContent(const RootLayout& layout, const AppendedElements& appended,
                                   const Sink& sink) const {
  const std::string_view source(source_);
  const std::string_view line_break = LineBreakOf(source);
  // An appended element goes on a line of its own, indented as the last element of its name
  // in the loaded root was; the indent of the last name asked for is kept.
  std::string indent_name;
  std::string indent;
  auto indent_for = [&](std::string_view name) -> const std::string& {
    if (indent.empty() || name != indent_name) {
      indent_name = name;
      indent = AppendIndent(source, layout, name, line_break);
    }
    return indent;
  };
  bool line_ended = false;  // the last appended element ended its line
  bool was_appended = false;
  std::string element;  // one new element's text, reused
  XmlStringWriter writer(element);
  auto write_element = [&](pugi::xml_node node) {
    element.clear();
    node.print(writer, "", kFormat, pugi::encoding_utf8, 0);
    if (element.ends_with('\n')) element.pop_back();
    sink(element);
  };
  std::size_t item = 0;
  // Children that stood next to each other in the text are copied as one stretch: a merge of a
  // few rules into a large document hands the sink a few pieces, not one for every rule.
  std::size_t stretch_begin = 0, stretch_end = 0;
  auto copy_stretch = [&] {
    Copy(stretch_begin, stretch_end, sink);
    stretch_begin = stretch_end = 0;
  };
  for (pugi::xml_node child : document_.document_element().children()) {
    const std::ptrdiff_t offset = OffsetOf(child);
    if (offset >= 0) {
      item = FindItem(layout, static_cast<std::size_t>(offset), item);
      if (item == layout.items.size()) throw base::Exception("A node of the document was lost");
      const RootLayout::Item& stood = layout.items[item];
      if (stretch_end != stood.gap_begin || stretch_begin == stretch_end) {
        copy_stretch();
        stretch_begin = stood.gap_begin;
      }
      stretch_end = stood.end;
      continue;
    }
    copy_stretch();
    if (auto gap = replacement_gaps_.find(child.internal_object());
        gap != replacement_gaps_.end()) {
      Copy(gap->second.first, gap->second.second, sink);
    } else {
      const std::string& before = indent_for(child.name());
      sink(before);
      line_ended = HasLineBreak(before);
      was_appended = true;
    }
    write_element(child);
  }
  copy_stretch();
  if (appended.count > 0) {
    // One element, given its attributes anew for each, makes the text of them all.
    pugi::xml_document scratch;
    pugi::xml_node made = scratch.append_child(appended.name);
    for (std::size_t number = 0; number < appended.count; ++number) {
      made.remove_attributes();
      appended.fill(number, made);
      const std::string& before = indent_for(appended.name);
      sink(before);
      line_ended = HasLineBreak(before);
      write_element(made);
    }
    was_appended = true;
  }
  const std::string_view trailing =
      source.substr(layout.trailing_begin, layout.end_tag_begin - layout.trailing_begin);
  if (was_appended && line_ended && !HasLineBreak(trailing)) sink(line_break);
  if (layout.empty_element) {
    sink("</");
    sink(document_.document_element().name());
    sink(">");
    Copy(layout.end, source.size(), sink);
  } else {
    Copy(layout.trailing_begin, source.size(), sink);
  }
}

const RootLayout& XmlDocument::Layout() const {
  if (!layout_) {
    const std::ptrdiff_t name = OffsetOf(document_.document_element());
    layout_ = std::make_unique<RootLayout>(
        ScanRootLayout(source_, name > 0 ? static_cast<std::size_t>(name) - 1 : 0));
  }
  return *layout_;
}

std::optional<std::pair<std::size_t, std::size_t>> XmlDocument::GapOf(pugi::xml_node child) const {
  const std::ptrdiff_t offset = OffsetOf(child);
  if (offset >= 0) {
    const RootLayout& layout = Layout();
    const std::size_t item = FindItem(layout, static_cast<std::size_t>(offset));
    if (item == layout.items.size()) return std::nullopt;
    return std::make_pair(layout.items[item].gap_begin, layout.items[item].begin);
  }
  auto gap = replacement_gaps_.find(child.internal_object());
  if (gap == replacement_gaps_.end()) return std::nullopt;
  return gap->second;
}

void XmlDocument::RequireRootChild(pugi::xml_node child, const char* failure) const {
  const pugi::xml_node root = document_.document_element();
  if (!root || !child || child.parent() != root) throw base::Exception(failure);
}

pugi::xml_node XmlDocument::AppendElement(std::string_view name) {
  pugi::xml_node placed = document_.document_element().append_child(std::string(name).c_str());
  if (!placed) throw base::Exception("Cannot append a child to this node");
  edited_ = true;
  return placed;
}

pugi::xml_node XmlDocument::ReplaceChild(pugi::xml_node old_child, std::string_view name) {
  RequireRootChild(old_child, "The node to be replaced is not a child of this node");
  const std::optional<std::pair<std::size_t, std::size_t>> gap =
      use_ == Use::kReadAndWrite ? GapOf(old_child) : std::nullopt;
  pugi::xml_node root = document_.document_element();
  pugi::xml_node placed = root.insert_child_before(std::string(name).c_str(), old_child);
  if (!placed) throw base::Exception("Cannot append a child to this node");
  if (gap) replacement_gaps_.emplace(placed.internal_object(), *gap);
  replacement_gaps_.erase(old_child.internal_object());
  root.remove_child(old_child);
  edited_ = true;
  return placed;
}

void XmlDocument::RemoveChild(pugi::xml_node child) {
  RequireRootChild(child, "The node to be removed is not a child of this node");
  replacement_gaps_.erase(child.internal_object());
  document_.document_element().remove_child(child);
  edited_ = true;
}

}  // namespace xml
