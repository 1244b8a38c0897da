#include "tree_check.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/exceptions.h"
#include "characters.h"
#include "doctype.h"
#include "markup_rules.h"
#include "name_set.h"
#include "references.h"
#include "syntax_error.h"

namespace xml {
namespace {

bool HasNonAscii(const char* text) {
  for (; *text != '\0'; ++text) {
    if (static_cast<unsigned char>(*text) >= 0x80) return true;
  }
  return false;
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
  size_t Offset(const char* at) const {
    bool inside = at >= buffer_.data() && at <= buffer_.data() + buffer_.size();
    return inside ? static_cast<size_t>(at - buffer_.data()) : XmlSyntaxError::kNoOffset;
  }

  [[noreturn]] void Fail(const std::string& message, const char* at) const {
    throw XmlSyntaxError(message, Offset(at));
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
        CheckNodeName(node.name(), node.name() - 1);
        CheckAttributes(node);
        // Here, while the element is still in the caches: a second walk of a large tree would
        // fetch it from memory again.
        if (visit_element_) visit_element_(node);
        break;
      case pugi::node_pcdata:
        CheckText(node);
        break;
      case pugi::node_comment:
        CheckComment(node.value(), Offset(node.value() - 4));
        break;
      case pugi::node_pi:
        CheckNodeName(node.name(), node.name() - 2);
        break;
      default:  // CDATA holds any characters the text scan let through
        break;
    }
  }

  // pugixml takes every byte above 0x7F for a name character, so only a name with such bytes
  // needs the full test.
  void CheckNodeName(const char* name, const char* at) const {
    if (summary_.has_non_ascii && HasNonAscii(name)) CheckName(name, Offset(at));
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
      Fail(kLessThanInValue, static_cast<const char*>(less_than));
    }
    const char* ampersand = summary_.has_ampersand
                                ? static_cast<const char*>(std::memchr(name, '&', end - name))
                                : nullptr;
    names_.Clear();
    for (;;) {
      // name() of the empty handle after the last attribute is "", and no real name is empty.
      pugi::xml_attribute next = attribute.next_attribute();
      const char* next_name = next.name();
      CheckNodeName(name, name);
      if (!names_.Add(std::string_view(name))) {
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
        Fail(kCdataEndInText, end);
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
    const char* end = in + std::strlen(in);
    char* out = const_cast<char*>(in);
    while (in != nullptr) {
      const Reference reference = ReadReference(in, end, has_doctype_, Offset(in));
      out = WriteUtf8(reference.code_point, out);
      in = reference.end;
      const char* next = static_cast<const char*>(std::memchr(in, '&', end - in));
      size_t length = static_cast<size_t>((next != nullptr ? next : end) - in);
      std::memmove(out, in, length);
      out += length;
      in = next;
    }
    *out = '\0';
  }

  // pugixml has kept the text after "<!DOCTYPE" and the white space that follows it, up to the
  // closing '>'.
  void CheckDoctype(const char* value) {
    const bool spaced = value > buffer_.data() && IsXmlSpace(value[-1]);
    xml::CheckDoctype(value, spaced, Offset(value));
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
