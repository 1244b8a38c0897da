// Stub: replaced by the Windows implementation.
#include "os/utf8_converter.h"

#include "base/exceptions.h"

namespace os {
namespace {
[[noreturn]] void NotYet(const char* what) {
  throw base::Exception(std::string(what) + " is not built for Windows yet");
}
}  // namespace

struct Utf8Converter::State {};
void Utf8Converter::StateDeleter::operator()(State* state) const noexcept { delete state; }
Utf8Converter::Utf8Converter(const std::string&) { NotYet("Utf8Converter"); }
Utf8Converter::~Utf8Converter() = default;
Utf8Converter::Stop Utf8Converter::Append(std::string_view, std::string&) {
  NotYet("Utf8Converter::Append");
}
std::string SystemTextToUtf8(std::string text) { return text; }

}  // namespace os
