/*
 * Converts bytes of a named encoding to UTF-8 through one iconv descriptor held for the object's
 * life. Append adds to what the caller's string already holds and, at input it cannot convert,
 * keeps the text made so far and returns the offset where it stopped.
 */
#include "platform/utf8_converter.h"

#include <cerrno>

#include "platform/exceptions.h"

namespace platform {

namespace {
const iconv_t kInvalidHandle = reinterpret_cast<iconv_t>(-1);
}  // namespace

Utf8Converter::Utf8Converter(const std::string& from)
    : handle_(::iconv_open("UTF-8", from.c_str())) {
  if (handle_ == kInvalidHandle) {
    throw EConvertError("The encoding \"" + from + "\" is not supported");
  }
}

Utf8Converter::~Utf8Converter() { ::iconv_close(handle_); }

Utf8Converter::Stop Utf8Converter::Append(std::string_view in, std::string& out) {
  size_t done = out.size();
  // A first guess at the room: 10 input bytes get 36.
  out.resize(done + in.size() * 2 + 16);
  char* in_at = const_cast<char*>(in.data());  // iconv's interface; the input is not written
  size_t in_left = in.size();
  for (;;) {
    char* out_at = out.data() + done;
    size_t out_left = out.size() - done;
    size_t result = ::iconv(handle_, &in_at, &in_left, &out_at, &out_left);
    // iconv has moved in_at and in_left itself, so after E2BIG the next round resumes there;
    // out_at is taken anew because resize may move the buffer.
    done = out.size() - out_left;
    if (result != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    out.resize(done);
    // Start afresh after the bad bytes, whatever shift state they left.
    ::iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    return {false, static_cast<size_t>(in_at - in.data()), errno == EINVAL};
  }
  out.resize(done);
  return {true, in.size(), false};
}

}  // namespace platform
