#include "xml/document.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "base/exceptions.h"
#include "characters.h"
#include "declaration.h"
#include "encoding.h"
#include "os/file_system.h"
#include "os/large_memory.h"
#include "root_layout.h"
#include "string_writer.h"
#include "syntax_error.h"
#include "tree_check.h"

namespace xml {
namespace {

// References are left undecoded so that a bad one is seen (pugixml keeps it as text otherwise);
// declarations, document type declarations and top-level text are kept so that their place can
// be checked; parse_fragment makes pugixml keep top-level text instead of dropping it.
constexpr unsigned kParseOptions = (pugi::parse_default & ~pugi::parse_escapes) |
                                   pugi::parse_declaration | pugi::parse_doctype |
                                   pugi::parse_comments | pugi::parse_pi | pugi::parse_fragment;
constexpr unsigned kFormat = pugi::format_default | pugi::format_no_declaration;

std::string ParseErrorText(pugi::xml_parse_status status) {
  switch (status) {
    case pugi::status_unrecognized_tag:
      return "The markup after < is not recognised";
    case pugi::status_bad_pi:
      return "A processing instruction or XML declaration is malformed";
    case pugi::status_bad_comment:
      return "A comment is malformed";
    case pugi::status_bad_cdata:
      return "A CDATA section is malformed";
    case pugi::status_bad_doctype:
      return "The document type declaration is malformed or misplaced";
    case pugi::status_bad_pcdata:
      return "The text is malformed";
    case pugi::status_bad_start_element:
      return "A start tag is malformed";
    case pugi::status_bad_attribute:
      return "An attribute is malformed";
    case pugi::status_bad_end_element:
      return "An end tag is malformed";
    case pugi::status_end_element_mismatch:
      return "An end tag does not match its start tag, or an element is not closed";
    case pugi::status_out_of_memory:
      return "There is not enough memory to load the document";
    default:
      return "The document cannot be parsed";
  }
}

// "<message> (line L, column C)." for a fault at `offset` bytes into `text`; columns count
// characters, and CR, LF and CR LF each end a line.
std::string Describe(const XmlSyntaxError& error, std::string_view text) {
  std::string description = error.Message();
  size_t offset = error.Offset();
  if (offset != XmlSyntaxError::kNoOffset && offset <= text.size()) {
    size_t line = 1;
    size_t column = 1;
    for (size_t i = 0; i < offset; ++i) {
      char c = text[i];
      if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && c != '\r') {
        ++column;
      }
    }
    description += " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
  }
  return description + ".";
}

// Throws pugi::xpath_exception when `query` does not give nodes.
std::vector<pugi::xml_node> SelectInOrder(const pugi::xml_document& document,
                                          const pugi::xpath_query& query) {
  pugi::xpath_node_set found = query.evaluate_node_set(document);
  found.sort();
  std::vector<pugi::xml_node> nodes;
  nodes.reserve(found.size());
  for (const pugi::xpath_node& n : found) nodes.push_back(n.node());
  return nodes;
}

// The offset into the parsed text at which `node`, a node of a tree parsed in place, starts
// (pugixml knows where its name or value starts); -1 for a node that was not parsed.
std::ptrdiff_t OffsetOf(pugi::xml_node node) { return node.offset_debug(); }

// A line break as the text writes them: CR LF when its first line ends so.
std::string_view LineBreakOf(std::string_view text) {
  const std::size_t at = text.find('\n');
  return at != std::string_view::npos && at > 0 && text[at - 1] == '\r' ? "\r\n" : "\n";
}

// A tag without the `close_size` characters that close it ("/>" or ">") and the white space
// before them: what a tag written otherwise starts with.
std::string_view TagBody(std::string_view tag, std::size_t close_size) {
  tag.remove_suffix(close_size);
  while (!tag.empty() &&
         (tag.back() == ' ' || tag.back() == '\t' || tag.back() == '\n' || tag.back() == '\r')) {
    tag.remove_suffix(1);
  }
  return tag;
}

}  // namespace

XmlDocument::XmlDocument(Use use) : use_(use) {}
XmlDocument::~XmlDocument() = default;

bool XmlDocument::Load(const std::string& path) {
  std::string bytes;
  try {
    bytes = os::ReadFile(path);
  } catch (const base::EInOutError& e) {
    ++load_count_;
    return Fail(e.Message());
  }
  return LoadBytes(std::move(bytes));
}

bool XmlDocument::LoadBytes(std::string bytes) {
  ++load_count_;
  std::string converted;
  std::string_view text;
  try {
    text = DecodeXmlBytes(bytes, converted);
  } catch (const XmlSyntaxError& e) {
    return Fail(Describe(e, {}));
  }
  // UTF-8 is parsed where it is, after any byte-order mark; other encodings in their conversion.
  if (text.data() == converted.data()) return LoadText(std::move(converted), 0);
  return LoadText(std::move(bytes), static_cast<std::size_t>(text.data() - bytes.data()));
}

bool XmlDocument::LoadXml(std::string text) {
  ++load_count_;
  const std::size_t offset = text.starts_with(kUtf8ByteOrderMark) ? kUtf8ByteOrderMark.size() : 0;
  return LoadText(std::move(text), offset);
}

bool XmlDocument::LoadText(std::string text, std::size_t offset) {
  try {
    ParseStrictly(std::move(text), offset);
  } catch (const XmlSyntaxError& e) {
    // The text stays for the description: the fault's line and column are counted in it.
    // text_ ends in the space that the parse added.
    std::string_view parsed(text_.data() + offset, text_.size() - offset - 1);
    std::string description = Describe(e, parsed);
    return Fail(std::move(description));
  }
  load_error_.clear();
  return true;
}

// The callers have settled the encoding; here come the declaration, the characters, pugixml's
// own parse, and the rules that pugixml leaves unchecked.
void XmlDocument::ParseStrictly(std::string text, std::size_t offset) {
  // Whatever the old nodes point into goes only after them.
  document_.reset();
  ForgetText();
  text_ = std::move(text);
  byte_order_mark_ = std::string_view(text_).substr(0, offset) == kUtf8ByteOrderMark;
  // pugixml parses in place, so node strings point into text_. It also takes the buffer's last
  // byte for the end of the last tag and never looks at it, so a space goes after the text:
  // white space at the end changes nothing in a document, and no byte of the text is lost.
  const std::size_t size = text_.size() - offset;
  text_.push_back(' ');
  std::string_view view(text_.data() + offset, size);
  if (view.empty()) throw XmlSyntaxError("The document is empty", 0);
  // pugixml would skip a second byte-order mark; in XML it is text before the root element.
  if (view.starts_with(kUtf8ByteOrderMark))
    throw XmlSyntaxError("There is text outside the root element", 0);
  const std::optional<XmlDeclaration> declaration = ReadXmlDeclaration(view);
  XmlTextSummary summary = ScanAndCopyXmlText(view, nullptr);
  if (use_ == Use::kReadAndWrite) {
    // The parse below writes into the text it parses; writing the document copies from this.
    source_.reserve(view.size());
    os::AdviseHugePages(source_.data(), source_.capacity());
    source_.assign(view);
    // The text is UTF-8 from here on, and so is everything written from this document.
    if (declaration && !declaration->encoding.empty() &&
        !IsUtf8EncodingName(declaration->encoding)) {
      declared_encoding_ = {static_cast<std::size_t>(declaration->encoding.data() - view.data()),
                            declaration->encoding.size()};
    }
  }

  char* buffer = text_.data() + offset;
  pugi::xml_parse_result result =
      document_.load_buffer_inplace(buffer, size + 1, kParseOptions, pugi::encoding_utf8);
  if (!result) {
    throw XmlSyntaxError(ParseErrorText(result.status),
                         std::min(static_cast<size_t>(result.offset), size));
  }
  CheckXmlTree(document_, std::string_view(buffer, size), summary, declaration.has_value(),
               visit_element_);
}

void XmlDocument::ForgetText() {
  text_.clear();
  source_.clear();
  source_.shrink_to_fit();
  byte_order_mark_ = false;
  declared_encoding_.reset();
  edited_ = false;
  layout_.reset();
  replacement_gaps_.clear();
}

bool XmlDocument::Fail(std::string reason) {
  document_.reset();
  ForgetText();
  load_error_ = std::move(reason);
  return false;
}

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
  // An appended element goes on a line of its own, indented as the last element of the loaded
  // root was.
  std::string indent = std::string(line_break) + "\t";
  for (auto item = layout.items.rbegin(); item != layout.items.rend(); ++item) {
    if (item->element) {
      indent = source.substr(item->gap_begin, item->begin - item->gap_begin);
      break;
    }
  }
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
      sink(indent);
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
      sink(indent);
      write_element(made);
    }
    was_appended = true;
  }
  const std::string_view trailing =
      source.substr(layout.trailing_begin, layout.end_tag_begin - layout.trailing_begin);
  if (was_appended && indent.find('\n') != std::string::npos &&
      trailing.find('\n') == std::string_view::npos) {
    sink(line_break);
  }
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

void XmlDocument::Save(const std::string& path) const { os::WriteFile(path, Xml()); }

std::vector<pugi::xml_node> XmlDocument::SelectNodes(std::string_view xpath,
                                                     pugi::xpath_variable_set* variables) const {
  try {
    return SelectInOrder(document_, pugi::xpath_query(std::string(xpath).c_str(), variables));
  } catch (const pugi::xpath_exception& e) {
    throw base::Exception("Invalid XPath query \"" + std::string(xpath) + "\": " + e.what());
  }
}

std::vector<pugi::xml_node> XmlDocument::SelectNodes(const pugi::xpath_query& query) const {
  try {
    return SelectInOrder(document_, query);
  } catch (const pugi::xpath_exception& e) {
    throw base::Exception(std::string("Invalid XPath query: ") + e.what());
  }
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

void UseLargeMemory() {
#ifdef RRI_SANITIZE
  // AddressSanitizer checks only the blocks that it hands out itself.
  return;
#endif
  static std::once_flag once;
  std::call_once(once,
                 [] { pugi::set_memory_management_functions(os::AllocateLarge, os::FreeLarge); });
}

}  // namespace xml
