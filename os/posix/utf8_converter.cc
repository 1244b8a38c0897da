#include "os/utf8_converter.h"

#include <iconv.h>

#include <cerrno>

#include "base/exceptions.h"
#include "base/quote.h"

namespace os {

namespace {
const iconv_t kInvalidHandle = reinterpret_cast<iconv_t>(-1);
}  // namespace

struct Utf8Converter::State {
  iconv_t handle;
};

void Utf8Converter::StateDeleter::operator()(State* state) const noexcept {
  ::iconv_close(state->handle);
  delete state;
}

Utf8Converter::Utf8Converter(const std::string& from) {
  const iconv_t handle = ::iconv_open("UTF-8", from.c_str());
  if (handle == kInvalidHandle) {
    throw base::EConvertError("The encoding \"" + base::BoundedQuote(from) + "\" is not supported");
  }
  state_.reset(new State{handle});
}

Utf8Converter::~Utf8Converter() = default;

Utf8Converter::Stop Utf8Converter::Append(std::string_view in, std::string& out) {
  char* in_at = const_cast<char*>(in.data());  // iconv's interface; the input is not written
  size_t in_left = in.size();
  // Converted through a buffer of fixed size and appended, so that a call costs what it
  // converts: a caller that stops at every bad character and calls again with the rest (a
  // UTF-16 file full of lone surrogates) stays linear.
  char buffer[16384];
  for (;;) {
    char* out_at = buffer;
    size_t out_left = sizeof buffer;
    const size_t result = ::iconv(state_->handle, &in_at, &in_left, &out_at, &out_left);
    const int error = errno;
    out.append(buffer, static_cast<size_t>(out_at - buffer));
    if (result != static_cast<size_t>(-1)) return {true, in.size(), false};
    if (error == E2BIG) continue;
    // Start afresh after the bad bytes, whatever shift state they left.
    ::iconv(state_->handle, nullptr, nullptr, nullptr, nullptr);
    return {false, static_cast<size_t>(in_at - in.data()), error == EINVAL};
  }
}

std::string SystemTextToUtf8(std::string text) { return text; }

}  // namespace os
