/*
 * Walks the XML declaration at the head of a document from left to right and gives back views of
 * its values, or throws with the offset of a fault. ReadXmlDeclaration decides whether there is a
 * declaration at all; a DeclarationReader then takes one item after another, matching its name
 * against a fixed order and checking its quoted value. The position pos_ is shared by these steps
 * and only moves forward, so each step relies on the one before it having stopped at the right
 * character.
 */
#include "declaration.h"

#include <string>

#include "base/exceptions.h"
#include "characters.h"
#include "syntax_error.h"

namespace xml {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// VersionNum ::= '1.' [0-9]+
bool IsVersion(std::string_view v) {
  // The size test comes first so that both indexes are in range. The shortest match has three
  // characters, as in 1.0; "1." fails.
  if (v.size() < 3 || v[0] != '1' || v[1] != '.') return false;
  for (char c : v.substr(2)) {
    if (!IsAsciiDigit(c)) return false;
  }
  return true;
}

// EncName ::= [A-Za-z] ([A-Za-z0-9._] | '-')*
bool IsEncodingName(std::string_view v) {
  if (v.empty() || !IsAsciiLetter(v[0])) return false;
  for (char c : v.substr(1)) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

// Reads the pseudo-attributes one by one; each Read... call moves pos_ past what it read.
class DeclarationReader {
 public:
  explicit DeclarationReader(std::string_view text) : text_(text) {}

  XmlDeclaration Read(size_t start) {
    pos_ = start;
    XmlDeclaration declaration;
    // version, encoding and standalone, each at most once and in that order.
    constexpr std::string_view kNames[] = {"version", "encoding", "standalone"};
    std::string_view* const fields[] = {&declaration.version, &declaration.encoding,
                                        &declaration.standalone};
    // Index of the first item still allowed. It only grows, which keeps the order and refuses
    // repeats: version then standalone brings it to 3, so an encoding after them fails.
    size_t next = 0;
    for (;;) {
      size_t before_space = pos_;
      SkipSpace();
      // Tested before the check for a gap, because ?> may follow a closing quote directly while
      // another item may not.
      if (text_.substr(pos_).starts_with("?>")) break;
      if (pos_ == text_.size()) Fail("The XML declaration is not closed with ?>", before_space);
      if (pos_ == before_space)
        Fail("The items of the XML declaration must be separated by white space");
      size_t name_at = pos_;
      // Empty when no letter stands here; an empty name matches no item and so fails below.
      std::string_view name = ReadName();
      // Passes over items that were left out, so standalone may follow version directly; version
      // itself cannot be passed over.
      while (next < 3 && name != kNames[next]) {
        if (next == 0)
          Fail("The XML declaration must begin with the version, as in <?xml version=\"1.0\"?>",
               name_at);
        ++next;
      }
      if (next == 3) {
        Fail("The XML declaration may hold only version, encoding and standalone, in that order",
             name_at);
      }
      // Kept apart from pos_, which is already past the closing quote when CheckValue reports a
      // bad value.
      size_t value_at = 0;
      std::string_view value = ReadValue(&value_at);
      *fields[next] = value;
      CheckValue(next, value, value_at);
      ++next;
    }
    // Still empty only when there were no items, as in <?xml ?>, since an accepted version has at
    // least three characters.
    if (declaration.version.empty()) {
      Fail("The XML declaration must begin with the version, as in <?xml version=\"1.0\"?>");
    }
    return declaration;
  }

 private:
  [[noreturn]] void Fail(const std::string& message, size_t at) const {
    throw XmlSyntaxError(message, at);
  }
  [[noreturn]] void Fail(const std::string& message) const { Fail(message, pos_); }

  void SkipSpace() {
    while (pos_ < text_.size() && IsXmlSpace(text_[pos_])) ++pos_;
  }

  std::string_view ReadName() {
    size_t start = pos_;
    while (pos_ < text_.size() && IsAsciiLetter(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // Eq ::= S? '=' S?, then a value in single or double quotes.
  std::string_view ReadValue(size_t* value_at) {
    SkipSpace();
    if (pos_ == text_.size() || text_[pos_] != '=')
      Fail("An item of the XML declaration lacks its = sign");
    ++pos_;
    SkipSpace();
    if (pos_ == text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) {
      Fail("A value in the XML declaration must be in quotes");
    }
    char quote = text_[pos_++];
    // Only the kind of quote that opened the value closes it.
    size_t end = text_.find(quote, pos_);
    if (end == std::string_view::npos)
      Fail("A value in the XML declaration lacks its closing quote");
    *value_at = pos_;
    std::string_view value = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return value;
  }

  void CheckValue(size_t item, std::string_view value, size_t at) const {
    switch (item) {
      case 0:
        if (!IsVersion(value)) {
          Fail("The XML version must be 1.0 or another 1.x, not " + Quoted(value), at);
        }
        break;
      case 1:
        if (!IsEncodingName(value)) {
          Fail(Quoted(value) + " is not a valid encoding name", at);
        }
        break;
      default:
        if (value != "yes" && value != "no") {
          Fail("The standalone value must be \"yes\" or \"no\", not " + Quoted(value), at);
        }
        break;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<XmlDeclaration> ReadXmlDeclaration(std::string_view text) {
  constexpr std::string_view kStart = "<?xml";
  if (!text.starts_with(kStart)) return std::nullopt;
  // "<?xml" followed by a name character is a processing instruction with a longer target.
  if (text.size() > kStart.size() && !IsXmlSpace(text[kStart.size()]) &&
      text[kStart.size()] != '?') {
    return std::nullopt;
  }
  // A text that ends right after <?xml also gets here, and fails as not closed.
  return DeclarationReader(text).Read(kStart.size());
}

}  // namespace xml
