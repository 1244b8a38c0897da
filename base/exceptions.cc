#include "base/exceptions.h"

#include <cstring>
#include <string>

#include "base/format.h"
#include "base/quote.h"

namespace base {

void Assert(bool condition, std::string_view text, std::source_location where) {
  if (condition) return;
  std::string_view file = where.file_name();
  // A name without a slash stays whole; "base/format.cc" becomes "format.cc".
  if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  throw EAssertionFailed(std::string(text) + " (" + std::string(file) + ", line " +
                         std::to_string(where.line()) + ")");
}

void ThrowSystemError(std::string_view operation, std::string_view path, int error_code) {
  std::string message = Format(operation, {QuotedPath(path)}) + ": " + std::strerror(error_code);
  throw EInOutError(std::move(message), error_code);
}

}  // namespace base
