#include "tree_check.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/exceptions.h"
#include "characters.h"
#include "syntax_error.h"

namespace xml {
namespace {

bool HasNonAscii(const char* text) {
  for (; *text != '\0'; ++text) {
    if (static_cast<unsigned char>(*text) >= 0x80) return true;
  }
  return false;
}

// The attribute names of one element, for finding a duplicate in time that grows with the
// number of names, not its square. A name's key is its first four bytes; while the element has
// few attributes, only names with equal keys are compared in full (names in rule documents
// mostly differ within their first four bytes). Past a few dozen names, which only a generated
// or hostile document has, every name goes into a hash set instead.
class NameSet {
 public:
  void Clear() {
    buckets_ = 0;
    names_.clear();
    many_.clear();
  }

  // Adds `name`; false when the set holds it already.
  bool Add(const char* name) {
    if (!many_.empty()) return many_.insert(name).second;
    uint32_t key = KeyOf(name);
    uint64_t bucket = uint64_t{1} << ((key * 0x9E3779B1u) >> 26);
    if (buckets_ & bucket) {
      for (const Entry& held : names_) {
        if (held.key == key && std::strcmp(held.name, name) == 0) return false;
      }
    }
    buckets_ |= bucket;
    names_.push_back({key, name});
    if (names_.size() == kFewNames) {
      many_.reserve(4 * kFewNames);
      for (const Entry& held : names_) many_.insert(held.name);
    }
    return true;
  }

 private:
  struct Entry {
    uint32_t key;
    const char* name;
  };
  // Beyond this many names the 64 buckets are mostly full and stop sparing comparisons.
  static constexpr std::size_t kFewNames = 32;

  // Reads no byte past the name's terminating zero.
  static uint32_t KeyOf(const char* name) {
    uint32_t key = 0;
    for (int i = 0; i < 4 && name[i] != '\0'; ++i) {
      key |= static_cast<uint32_t>(static_cast<unsigned char>(name[i])) << (8 * i);
    }
    return key;
  }

  uint64_t buckets_ = 0;      // one bit for each of 64 buckets that a key of the set falls into
  std::vector<Entry> names_;  // reused from element to element
  std::unordered_set<std::string_view> many_;  // every name, once there are kFewNames
};

// PubidChar ::= #x20 | #xD | #xA | [a-zA-Z0-9] | [-'()+,./:=?;!*#@$_%]
bool IsPublicIdChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != '\0' && std::strchr(" \r\n-'()+,./:=?;!*#@$_%", c) != nullptr);
}

// Reads no byte of `text` past its terminating zero.
bool StartsWith(const char* text, std::string_view prefix) {
  for (char c : prefix) {
    if (*text++ != c) return false;
  }
  return true;
}

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class TreeChecker {
 public:
  TreeChecker(std::string_view buffer, const XmlTextSummary& summary,
              const std::function<void(pugi::xml_node)>& visit_element)
      : buffer_(buffer), summary_(summary), visit_element_(visit_element) {}

  void CheckDocument(pugi::xml_document& document, bool has_declaration) {
    bool seen_root = false;
    bool first = true;
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
      switch (node.type()) {
        case pugi::node_declaration:
          if (!first || !has_declaration) {
            Fail(
                "An XML declaration may only stand at the very start of the document, written "
                "<?xml ...?>",
                node.name() - 2);
          }
          break;
        case pugi::node_doctype:
          if (seen_root)
            Fail("The document type declaration must come before the root element", node.value());
          if (has_doctype_)
            Fail("The document has more than one document type declaration", node.value());
          CheckDoctype(node.value());
          has_doctype_ = true;
          break;
        case pugi::node_element:
          if (seen_root) Fail("The document has more than one root element", node.name() - 1);
          seen_root = true;
          CheckSubtree(node);
          break;
        case pugi::node_pcdata:
        case pugi::node_cdata:
          Fail("There is text outside the root element", SkipSpace(node.value()));
        default:  // comments and processing instructions
          CheckNode(node);
          break;
      }
      first = false;
    }
    if (!seen_root) Fail("The document has no root element", buffer_.data() + buffer_.size());
  }

 private:
  [[noreturn]] void Fail(const std::string& message, const char* at) const {
    bool inside = at >= buffer_.data() && at <= buffer_.data() + buffer_.size();
    throw XmlSyntaxError(
        message, inside ? static_cast<size_t>(at - buffer_.data()) : XmlSyntaxError::kNoOffset);
  }

  static const char* SkipSpace(const char* text) {
    while (IsXmlSpace(*text)) ++text;
    return text;
  }

  // Visits `root` and everything below it in document order, without recursion: a deep
  // document must not exhaust the stack.
  void CheckSubtree(pugi::xml_node root) {
    pugi::xml_node node = root;
    for (;;) {
      CheckNode(node);
      if (pugi::xml_node child = node.first_child()) {
        node = child;
        continue;
      }
      while (node != root && !node.next_sibling()) node = node.parent();
      if (node == root) return;
      node = node.next_sibling();
    }
  }

  void CheckNode(pugi::xml_node node) {
    switch (node.type()) {
      case pugi::node_element:
        CheckName(node.name(), node.name() - 1);
        CheckAttributes(node);
        // Here, while the element is still in the caches: a second walk of a large tree would
        // fetch it from memory again.
        if (visit_element_) visit_element_(node);
        break;
      case pugi::node_pcdata:
        CheckText(node);
        break;
      case pugi::node_comment:
        CheckComment(node.value());
        break;
      case pugi::node_pi:
        CheckName(node.name(), node.name() - 2);
        break;
      default:  // CDATA holds any characters the text scan let through
        break;
    }
  }

  // pugixml takes every byte above 0x7F for a name character, so only a name with such bytes
  // needs the full test.
  void CheckName(const char* name, const char* at) const {
    if (summary_.has_non_ascii && HasNonAscii(name) && !IsXmlName(name)) {
      Fail("The name " + Quoted(name) + " has a character that XML does not allow in names", at);
    }
  }

  // One pass over the attributes, touching each once: the tree was just built and is larger
  // than the caches, so every extra visit is another trip to memory.
  //
  // The values are checked in the text rather than one by one: pugixml parsed the start tag in
  // place, so they lie between the first attribute's name and the end of the last value, with
  // nothing but names, '=', quotes and white space around them, none of which is '<' or '&'.
  // One search over that stretch clears all the values of an element; only a value that holds
  // an '&' is decoded on its own.
  void CheckAttributes(pugi::xml_node element) {
    pugi::xml_attribute attribute = element.first_attribute();
    if (!attribute) return;
    const char* name = attribute.name();
    const char* last_value = element.last_attribute().value();
    const char* end = last_value + std::strlen(last_value);
    if (const void* less_than = std::memchr(name, '<', end - name)) {
      Fail("The character < is not allowed in an attribute value; write &lt;",
           static_cast<const char*>(less_than));
    }
    const char* ampersand = summary_.has_ampersand
                                ? static_cast<const char*>(std::memchr(name, '&', end - name))
                                : nullptr;
    names_.Clear();
    for (;;) {
      // name() of the empty handle after the last attribute is "", and no real name is empty.
      pugi::xml_attribute next = attribute.next_attribute();
      const char* next_name = next.name();
      CheckName(name, name);
      if (!names_.Add(name)) {
        Fail("The attribute " + Quoted(name) + " appears twice in one element", name);
      }
      // An '&' belongs to the last value that starts before it, and the next attribute's name
      // stands between this value and the next.
      if (ampersand != nullptr && (*next_name == '\0' || next_name > ampersand)) {
        DecodeInPlace(attribute.value());
        // The text after a value's end may hold leftovers of it (pugixml moves a value's
        // characters when it folds line breaks), so the search resumes at the next name.
        ampersand = *next_name == '\0'
                        ? nullptr
                        : static_cast<const char*>(std::memchr(next_name, '&', end - next_name));
      }
      if (*next_name == '\0') return;
      attribute = next;
      name = next_name;
    }
  }

  void CheckText(pugi::xml_node text) {
    const char* value = text.value();
    if (summary_.has_cdata_end) {
      if (const char* end = std::strstr(value, "]]>")) {
        Fail("The text \"]]>\" is not allowed outside a CDATA section; write ]]&gt;", end);
      }
    }
    if (summary_.has_ampersand) DecodeInPlace(value);
  }

  // Replaces each reference in `value` by the character it stands for. The value lies in the
  // parse buffer, which the document owns and which is writable (pugixml hands out its strings
  // as const), and a character is never longer than its reference, so the value shrinks where
  // it stands: no copy, no allocation.
  void DecodeInPlace(const char* value) {
    base::Assert(value >= buffer_.data() && value < buffer_.data() + buffer_.size());
    const char* in = std::strchr(value, '&');
    if (in == nullptr) return;
    char* out = const_cast<char*>(in);
    while (in != nullptr) {
      in = DecodeReference(in, out);
      const char* next = std::strchr(in, '&');
      size_t length = next != nullptr ? static_cast<size_t>(next - in) : std::strlen(in);
      std::memmove(out, in, length);
      out += length;
      in = next;
    }
    *out = '\0';
  }

  // Writes the character that the reference at `at` (an '&') stands for at `out` and moves
  // `out` past it; returns the position after the reference's ';'.
  const char* DecodeReference(const char* at, char*& out) const {
    const char* p = at + 1;
    if (*p == '#') {
      bool hex = p[1] == 'x';
      p += hex ? 2 : 1;
      uint32_t code_point = 0;
      const char* digits = p;
      for (int digit; (digit = DigitValue(*p, hex)) >= 0; ++p) {
        // Past the largest code point the value only has to stay too large.
        if (code_point <= 0x10FFFF) code_point = code_point * (hex ? 16 : 10) + digit;
      }
      if (p == digits || *p != ';') {
        Fail("A character reference must be written &#N; or &#xH;", at);
      }
      if (!IsXmlChar(code_point)) {
        Fail("The character reference " + Quoted(std::string_view(at, p + 1 - at)) +
                 " stands for a character that XML does not allow",
             at);
      }
      out = WriteUtf8(code_point, out);
      return p + 1;
    }
    static constexpr struct {
      std::string_view text;
      char character;
    } kPredefined[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    for (const auto& entity : kPredefined) {
      if (StartsWith(p, entity.text)) {
        *out++ = entity.character;
        return p + entity.text.size();
      }
    }
    const char* end = p;
    while (*end != '\0' && *end != ';' && !IsXmlSpace(*end) && *end != '&' && *end != '<' &&
           *end != '"' && *end != '\'') {
      ++end;
    }
    std::string_view name(p, end - p);
    if (*end != ';' || !IsXmlName(name)) {
      Fail("The character & must start a reference such as &amp; (a lone & is written &amp;)", at);
    }
    std::string reference = "&" + base::BoundedQuote(name) + ";";
    if (has_doctype_) {
      Fail("The entity " + reference + " would have to be declared in a DTD, which is not read",
           at);
    }
    Fail("The entity " + reference + " is not defined", at);
  }

  void CheckComment(const char* value) {
    size_t length = std::strlen(value);
    if (std::strstr(value, "--") != nullptr || (length > 0 && value[length - 1] == '-')) {
      Fail("A comment must not contain -- nor end with -", value - 4);
    }
  }

  // <!DOCTYPE Name (S ExternalID)? S? >, where pugixml has kept the text after "<!DOCTYPE" and
  // the white space that follows it, up to the closing '>'.
  void CheckDoctype(const char* value) {
    std::string_view text(value);
    const char* at = value;
    if (value <= buffer_.data() || !IsXmlSpace(value[-1])) {
      Fail("<!DOCTYPE must be followed by white space and the root element's name", at);
    }
    size_t i = 0;
    auto at_space = [&] { return i < text.size() && IsXmlSpace(text[i]); };
    auto skip_space = [&] {
      bool skipped = at_space();
      while (at_space()) ++i;
      return skipped;
    };
    while (i < text.size() && !IsXmlSpace(text[i]) && text[i] != '[') ++i;
    if (!IsXmlName(text.substr(0, i))) Fail("The document type declaration lacks a valid name", at);
    bool spaced = skip_space();
    if (spaced && (text.substr(i).starts_with("SYSTEM") || text.substr(i).starts_with("PUBLIC"))) {
      bool is_public = text[i] == 'P';
      i += 6;
      if (is_public) ReadLiteral(text, i, skip_space(), true);
      ReadLiteral(text, i, skip_space(), false);
      skip_space();
    }
    if (i < text.size() && text[i] == '[') {
      Fail(
          "Document type declarations with an internal subset (DTD declarations such as "
          "entities) are not supported",
          at);
    }
    if (i != text.size()) Fail("The document type declaration is malformed", at);
  }

  // A quoted system or public identifier at text[i], preceded by white space.
  void ReadLiteral(std::string_view text, size_t& i, bool spaced, bool public_id) {
    const char* at = text.data();
    if (!spaced || i >= text.size() || (text[i] != '"' && text[i] != '\'')) {
      Fail("The document type declaration is malformed", at);
    }
    size_t end = text.find(text[i], i + 1);
    if (end == std::string_view::npos) Fail("The document type declaration is malformed", at);
    if (public_id) {
      for (char c : text.substr(i + 1, end - i - 1)) {
        if (!IsPublicIdChar(c)) Fail("The public identifier has a character it may not have", at);
      }
    }
    i = end + 1;
  }

  std::string_view buffer_;
  const XmlTextSummary& summary_;
  const std::function<void(pugi::xml_node)>& visit_element_;
  bool has_doctype_ = false;
  NameSet names_;  // the names of one element's attributes
};

}  // namespace

void CheckXmlTree(pugi::xml_document& document, std::string_view buffer,
                  const XmlTextSummary& summary, bool has_declaration,
                  const std::function<void(pugi::xml_node)>& visit_element) {
  TreeChecker(buffer, summary, visit_element).CheckDocument(document, has_declaration);
}

}  // namespace xml
