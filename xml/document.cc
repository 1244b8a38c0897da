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
#include "syntax_error.h"
#include "tree_check.h"
#include "tree_load.h"

namespace xml {
namespace {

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

}  // namespace

std::string DescribeFault(const XmlSyntaxError& error, std::string_view text) {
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

namespace {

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
  // UTF-8 is parsed where it is, after any byte-order mark; other encodings in their conversion.
  std::pair<std::string, std::size_t> text;
  try {
    text = DecodeXmlText(std::move(bytes));
  } catch (const XmlSyntaxError& e) {
    return Fail(DescribeFault(e, {}));
  }
  return LoadText(std::move(text.first), text.second);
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
    std::string description = DescribeFault(e, parsed);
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
  if (use_ == Use::kReadAndWrite) {
    // The parse below writes into the text it parses; writing the document copies from this
    // copy, which the scan of the characters makes as it reads the text.
    source_.reserve(view.size());
    os::AdviseHugePages(source_.data(), source_.capacity());
    source_.resize(view.size());
  }
  XmlTextSummary summary =
      ScanAndCopyXmlText(view, use_ == Use::kReadAndWrite ? source_.data() : nullptr);
  if (use_ == Use::kReadAndWrite) {
    // The text is UTF-8 from here on, and so is everything written from this document.
    if (declaration && !declaration->encoding.empty() &&
        !IsUtf8EncodingName(declaration->encoding)) {
      declared_encoding_ = {static_cast<std::size_t>(declaration->encoding.data() - view.data()),
                            declaration->encoding.size()};
    }
  }

  char* buffer = text_.data() + offset;
  pugi::xml_parse_result result =
      document_.load_buffer_inplace(buffer, size + 1, kTreeCheckParseOptions, pugi::encoding_utf8);
  if (!result) {
    throw XmlSyntaxError(ParseErrorText(result.status),
                         std::min(static_cast<size_t>(result.offset), size));
  }
  CheckXmlTree(document_, std::string_view(buffer, size), summary, declaration.has_value(),
               visit_element_);
}

std::string TreeLoadError(std::string text, std::size_t offset) {
  XmlDocument document(XmlDocument::Use::kReadOnly);
  document.LoadText(std::move(text), offset);
  return document.LoadError();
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
