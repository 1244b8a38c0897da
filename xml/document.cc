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
#include "string_writer.h"
#include "tree_check.h"
#include "syntax_error.h"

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

// Whether `node` holds an element.
bool HoldsElements(pugi::xml_node node) {
  return node.find_child([](pugi::xml_node child) { return child.type() == pugi::node_element; });
}

// Whether a child of `root` holds an element of its own.
bool HasNestedElements(pugi::xml_node root) {
  for (pugi::xml_node child : root.children()) {
    if (HoldsElements(child)) return true;
  }
  return false;
}

// The lines of `root`'s start tag and end tag as an indented save writes them, made by pugixml
// itself from a copy of the root that holds one empty child.
std::pair<std::string, std::string> RootTags(pugi::xml_node root) {
  pugi::xml_document shell;
  pugi::xml_node copy = shell.append_child(root.name());
  for (pugi::xml_attribute attribute : root.attributes()) copy.append_copy(attribute);
  copy.append_child("x");
  std::string text;
  XmlStringWriter writer(text);
  shell.save(writer, "\t", kFormat, pugi::encoding_utf8);
  constexpr std::string_view kChild = "\t<x />\n";
  const size_t at = text.find(kChild);
  return {text.substr(0, at), text.substr(at + kChild.size())};
}

}  // namespace

XmlElement::XmlElement(std::string_view name) { holder_.append_child(std::string(name).c_str()); }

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
  loaded_size_ = text_.size() - offset - 1;
  return true;
}

// The callers have settled the encoding; here come the declaration, the characters, pugixml's
// own parse, and the rules that pugixml leaves unchecked.
void XmlDocument::ParseStrictly(std::string text, std::size_t offset) {
  // Whatever the old nodes point into goes only after them.
  document_.reset();
  text_ = std::move(text);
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
  bool has_declaration = ReadXmlDeclaration(view).has_value();
  XmlTextSummary summary = ScanAndCopyXmlText(view, nullptr);

  char* buffer = text_.data() + offset;
  pugi::xml_parse_result result =
      document_.load_buffer_inplace(buffer, size + 1, kParseOptions, pugi::encoding_utf8);
  if (!result) {
    throw XmlSyntaxError(ParseErrorText(result.status),
                               std::min(static_cast<size_t>(result.offset), size));
  }
  CheckXmlTree(document_, std::string_view(buffer, size), summary, has_declaration, visit_element_);

  // The text is UTF-8 from here on, and so is everything written from this document.
  pugi::xml_node declaration = document_.first_child();
  if (declaration.type() == pugi::node_declaration) {
    pugi::xml_attribute encoding = declaration.attribute("encoding");
    if (encoding && !IsUtf8EncodingName(encoding.value())) encoding.set_value("utf-8");
  }
}

bool XmlDocument::Fail(std::string reason) {
  document_.reset();
  text_.clear();
  loaded_size_ = 0;
  load_error_ = std::move(reason);
  return false;
}

std::string XmlDocument::Xml() const {
  std::string text;
  // About the size it was loaded with: a string grown by doubling would touch twice the memory
  // and copy the text on every step.
  text.reserve(loaded_size_ + loaded_size_ / 8);
  os::AdviseHugePages(text.data(), text.capacity());
  Write([&text](std::string_view piece) { text.append(piece); });
  return text;
}

void XmlDocument::Write(const std::function<void(std::string_view)>& sink) const {
  class SinkWriter : public pugi::xml_writer {
   public:
    explicit SinkWriter(const std::function<void(std::string_view)>& sink) : sink_(sink) {}
    void write(const void* data, size_t size) override {
      sink_(std::string_view(static_cast<const char*>(data), size));
    }

   private:
    const std::function<void(std::string_view)>& sink_;
  } writer(sink);
  pugi::xml_node root = document_.document_element();
  if (!HasNestedElements(root)) {
    document_.save(writer, "\t", kFormat, pugi::encoding_utf8);
    return;
  }
  // Indenting would put a line and a tab per level inside content that this program did not
  // write, so a document nested thousands of levels deep would grow with the square of its
  // depth. The root's children stay on lines of their own; one that holds elements is written
  // as it stands, without white space added inside it.
  for (pugi::xml_node node : document_.children()) {
    if (node != root) {
      node.print(writer, "\t", kFormat, pugi::encoding_utf8, 0);
      continue;
    }
    const auto [start_tag, end_tag] = RootTags(root);
    sink(start_tag);
    for (pugi::xml_node child : root.children()) {
      if (HoldsElements(child)) {
        sink("\t");
        child.print(writer, "", kFormat | pugi::format_raw, pugi::encoding_utf8, 0);
        sink("\n");
      } else {
        child.print(writer, "\t", kFormat, pugi::encoding_utf8, 1);
      }
    }
    sink(end_tag);
  }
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

pugi::xml_node XmlDocument::AppendChild(pugi::xml_node parent, const XmlElement& element) {
  pugi::xml_node placed = parent.append_copy(element.Node());
  if (!placed) throw base::Exception("Cannot append a child to this node");
  return placed;
}

pugi::xml_node XmlDocument::ReplaceChild(pugi::xml_node parent, const XmlElement& element,
                                         pugi::xml_node old_child) {
  if (!parent || old_child.parent() != parent) {
    throw base::Exception("The node to be replaced is not a child of this node");
  }
  pugi::xml_node placed = parent.insert_copy_before(element.Node(), old_child);
  parent.remove_child(old_child);
  return placed;
}

void XmlDocument::RemoveChild(pugi::xml_node parent, pugi::xml_node child) {
  if (!parent || child.parent() != parent) {
    throw base::Exception("The node to be removed is not a child of this node");
  }
  parent.remove_child(child);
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
