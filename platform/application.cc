#include "platform/application.h"

#include <unistd.h>

#include <string>

#include "platform/exceptions.h"
#include "platform/file_system.h"

namespace platform {
namespace {

constexpr char kUnknownException[] = "Unknown exception";

// Calls the handler; reports on stderr what it cannot take, or why it failed.
void Dispatch(const void* sender, const std::exception& exception) noexcept {
  const ExceptionEvent& event = ApplicationOnException();
  if (!event) {
    PrintError(exception.what());
    return;
  }
  try {
    event(sender, exception);
  } catch (const std::exception& failure) {
    PrintError(failure.what());
  } catch (...) {
    PrintError(kUnknownException);
  }
}

}  // namespace

ExceptionEvent& ApplicationOnException() {
  static ExceptionEvent event;
  return event;
}

void HandleApplicationException(const void* sender) noexcept {
  if (!std::current_exception()) return;  // `throw;` would terminate the process
  try {
    throw;
  } catch (const EAbort&) {
    // The silent abort is dropped, by design without a trace.
  } catch (const std::exception& exception) {
    Dispatch(sender, exception);
  } catch (...) {
    PrintError(kUnknownException);
  }
}

namespace {

// The length of the valid UTF-8 character that starts `text`, or 0 when none does: no overlong
// form, no surrogate, nothing above U+10FFFF.
size_t Utf8CharacterLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string printable;
  printable.reserve(text.size());
  while (!text.empty()) {
    const size_t length = Utf8CharacterLength(text);
    const auto first = static_cast<unsigned char>(text.front());
    if (length == 0 || (length == 1 && ((first < 0x20 && first != '\t') || first == 0x7F))) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      printable += "\\x";
      printable += kDigits[first >> 4];
      printable += kDigits[first & 0xF];
      text.remove_prefix(1);
      continue;
    }
    printable.append(text.substr(0, length));
    text.remove_prefix(length);
  }
  return printable;
}

void PrintError(std::string_view message) noexcept {
  try {
    std::string line = std::string(kProgramName) + ": " + PrintableText(message) + "\n";
    WriteAll(STDERR_FILENO, line, "stderr");
  } catch (...) {
    // A full disk behind stderr, or no memory for the line: the message is lost.
  }
}

}  // namespace platform
