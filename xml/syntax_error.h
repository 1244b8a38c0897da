// What the XML layer's checks throw when a document's text is not well-formed XML.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/exceptions.h"
#include "base/quote.h"

namespace xml {

// The fault that makes a document's text unreadable as well-formed XML: what is wrong and where.
// The checks throw it and XmlDocument catches it again, turning it into the load error; it does
// not leave this layer.
class XmlSyntaxError : public base::Exception {
 public:
  // For a fault that has no single place in the text, such as an unknown encoding.
  static constexpr std::size_t kNoOffset = static_cast<std::size_t>(-1);

  // `offset` counts bytes from the start of the document's UTF-8 text (after any byte-order
  // mark and any conversion from another encoding).
  explicit XmlSyntaxError(std::string message, std::size_t offset = kNoOffset)
      : Exception(std::move(message)), offset_(offset) {}
  const char* ClassName() const noexcept override { return "XmlSyntaxError"; }
  std::size_t Offset() const noexcept { return offset_; }

 private:
  std::size_t offset_;
};

// "<message> (line L, column C)." for `error` in `text`, the document's UTF-8 text; columns
// count characters, and CR, LF and CR LF each end a line. A fault without a place is
// "<message>.".
std::string DescribeFault(const XmlSyntaxError& error, std::string_view text);

// `text`, a piece of the document, between double quotes as a fault's message shows it: a long
// one by its start and its length.
inline std::string Quoted(std::string_view text) { return "\"" + base::BoundedQuote(text) + "\""; }

}  // namespace xml
