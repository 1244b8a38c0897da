/*
 * Checks the text of a document type declaration in one pass and keeps nothing of it: it either
 * returns or throws. CheckDoctype makes a DoctypeReader for a single body, and Read moves i_ over
 * the name, an optional external identifier and the white space after it. What is left then
 * decides: an opening bracket is refused as an internal subset, other text as malformed.
 */
#include "doctype.h"

#include <cstring>

#include "characters.h"
#include "syntax_error.h"

namespace xml {
namespace {

// PubidChar ::= #x20 | #xD | #xA | [a-zA-Z0-9] | [-'()+,./:=?;!*#@$_%]
bool IsPublicIdChar(char c) {
  // strchr also finds the null that ends its list, so a null character has to be ruled out first.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != '\0' && std::strchr(" \r\n-'()+,./:=?;!*#@$_%", c) != nullptr);
}

class DoctypeReader {
 public:
  DoctypeReader(std::string_view text, std::size_t offset) : text_(text), offset_(offset) {}

  void Read(bool spaced) {
    if (!spaced) Fail("<!DOCTYPE must be followed by white space and the root element's name");
    while (i_ < text_.size() && !IsXmlSpace(text_[i_]) && text_[i_] != '[') ++i_;
    if (!IsXmlName(text_.substr(0, i_))) Fail("The document type declaration lacks a valid name");
    if (SkipSpace() &&
        (text_.substr(i_).starts_with("SYSTEM") || text_.substr(i_).starts_with("PUBLIC"))) {
      const bool is_public = text_[i_] == 'P';
      i_ += 6;
      // The argument is evaluated before the call, so i_ is already at the opening quote when
      // ReadLiteral starts.
      if (is_public) ReadLiteral(SkipSpace(), true);
      ReadLiteral(SkipSpace(), false);
      SkipSpace();
    }
    if (i_ < text_.size() && text_[i_] == '[') {
      Fail(
          "Document type declarations with an internal subset (DTD declarations such as "
          "entities) are not supported");
    }
    if (i_ != text_.size()) Fail("The document type declaration is malformed");
  }

 private:
  [[noreturn]] void Fail(const char* message) const { throw XmlSyntaxError(message, offset_); }

  bool SkipSpace() {
    const std::size_t start = i_;
    while (i_ < text_.size() && IsXmlSpace(text_[i_])) ++i_;
    return i_ != start;
  }

  // A quoted system or public identifier at text_[i_], preceded by white space when `spaced`.
  void ReadLiteral(bool spaced, bool public_id) {
    if (!spaced || i_ >= text_.size() || (text_[i_] != '"' && text_[i_] != '\'')) {
      Fail("The document type declaration is malformed");
    }
    // The search starts after the opening quote and looks for the same kind, so a [ inside a
    // system identifier is not taken for an internal subset.
    const std::size_t end = text_.find(text_[i_], i_ + 1);
    if (end == std::string_view::npos) Fail("The document type declaration is malformed");
    if (public_id) {
      for (char c : text_.substr(i_ + 1, end - i_ - 1)) {
        if (!IsPublicIdChar(c)) Fail("The public identifier has a character it may not have");
      }
    }
    i_ = end + 1;
  }

  std::string_view text_;
  std::size_t offset_;
  std::size_t i_ = 0;
};

}  // namespace

void CheckDoctype(std::string_view body, bool spaced, std::size_t offset) {
  DoctypeReader(body, offset).Read(spaced);
}

}  // namespace xml
