// The fault that makes a document's text unreadable as well-formed XML: what is wrong and where.
//
// The XML document layer throws it from its checks and catches it again in XmlDocument, which
// turns it into the load error; it does not leave the layer.
#pragma once

#include <cstddef>
#include <string>

#include "platform/exceptions.h"

namespace platform {

class XmlSyntaxError : public Exception {
 public:
  // For a fault that has no single place in the text, such as an unknown encoding.
  static constexpr size_t kNoOffset = static_cast<size_t>(-1);

  // `offset` counts bytes from the start of the document's UTF-8 text (after any byte-order
  // mark and any conversion from another encoding).
  explicit XmlSyntaxError(std::string message, size_t offset = kNoOffset)
      : Exception(std::move(message)), offset_(offset) {}

  const char* ClassName() const noexcept override { return "XmlSyntaxError"; }
  size_t Offset() const noexcept { return offset_; }

 private:
  size_t offset_;
};

}  // namespace platform
