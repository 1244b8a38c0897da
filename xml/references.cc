/*
 * Decodes one reference at an '&', or throws. A '#' leads to the numeric branch; otherwise the
 * predefined entities are tried, and what is left is sorted into the fitting error: not a
 * reference at all, or an entity that has no definition here.
 */
#include "references.h"

#include <string>
#include <string_view>

#include "characters.h"
#include "syntax_error.h"

namespace xml {
namespace {

// -1 for a character that is no digit in the base, which is what ends the digit loop.
int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Besides ';', these stop the search for a name's end, so that a lone & in "a & b; c" is not
// paired with a later semicolon.
bool EndsName(char c) {
  return c == ';' || IsXmlSpace(c) || c == '&' || c == '<' || c == '"' || c == '\'';
}

}  // namespace

Reference ReadReference(const char* at, const char* end, bool has_doctype, std::size_t offset) {
  const char* p = at + 1;
  if (p < end && *p == '#') {
    // Only a small x marks hexadecimal: in &#X41; the X is read as a decimal digit, fails, and the
    // reference is malformed.
    const bool hex = p + 1 < end && p[1] == 'x';
    p += hex ? 2 : 1;
    uint32_t code_point = 0;
    const char* digits = p;
    for (int digit; p < end && (digit = DigitValue(*p, hex)) >= 0; ++p) {
      // Past the largest code point the value only has to stay too large.
      if (code_point <= 0x10FFFF) code_point = code_point * (hex ? 16 : 10) + digit;
    }
    // Refuses in turn &#; (no digits), a text that ends within the number, and &#12a; (a stray
    // character).
    if (p == digits || p == end || *p != ';') {
      throw XmlSyntaxError("A character reference must be written &#N; or &#xH;", offset);
    }
    if (!IsXmlChar(code_point)) {
      throw XmlSyntaxError("The character reference " +
                               Quoted(std::string_view(at, static_cast<std::size_t>(p + 1 - at))) +
                               " stands for a character that XML does not allow",
                           offset);
    }
    return {code_point, p + 1};
  }
  // Each text includes its ';', so &ampx; does not match "amp;" and falls through to the errors
  // below.
  static constexpr struct {
    std::string_view text;
    char character;
  } kPredefined[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
  const std::string_view rest(p, static_cast<std::size_t>(end - p));
  for (const auto& entity : kPredefined) {
    if (rest.starts_with(entity.text)) {
      return {static_cast<unsigned char>(entity.character), p + entity.text.size()};
    }
  }
  const char* name_end = p;
  while (name_end < end && !EndsName(*name_end)) ++name_end;
  const std::string_view name(p, static_cast<std::size_t>(name_end - p));
  if (name_end == end || *name_end != ';' || !IsXmlName(name)) {
    throw XmlSyntaxError(
        "The character & must start a reference such as &amp; (a lone & is written &amp;)", offset);
  }
  const std::string reference = "&" + base::BoundedQuote(name) + ";";
  if (has_doctype) {
    throw XmlSyntaxError(
        "The entity " + reference + " would have to be declared in a DTD, which is not read",
        offset);
  }
  throw XmlSyntaxError("The entity " + reference + " is not defined", offset);
}

}  // namespace xml
