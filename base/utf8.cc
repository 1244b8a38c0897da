/*
 * Finds from the lead byte how long a UTF-8 sequence must be and which second bytes it admits,
 * then checks the bytes that follow. PrintableText walks a text by that answer, copying or
 * escaping as it goes.
 */
#include "base/utf8.h"

namespace base {
namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // The ranges of the second byte rule out overlong forms, surrogates and code points above
  // U+10FFFF.
  std::size_t length = 0;
  // The bounds of a plain continuation byte, narrowed below for four lead bytes: E0 80 80 fails
  // because 80 is under A0.
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_min = 0xA0;
    if (lead == 0xED) second_max = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_min = 0x90;
    if (lead == 0xF4) second_max = 0x8F;
  } else {
    return 0;
  }
  // The size is tested first, so byte(1) is read only when it exists.
  if (text.size() < length || byte(1) < second_min || byte(1) > second_max) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (!IsContinuation(byte(k))) return 0;
  }
  return length;
}

std::string PrintableText(std::string_view text) {
  std::string printable;
  printable.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    const auto first = static_cast<unsigned char>(text.front());
    if (length == 0 || (length == 1 && ((first < 0x20 && first != '\t') || first == 0x7F))) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      printable += "\\x";
      printable += kDigits[first >> 4];
      printable += kDigits[first & 0xF];
      // Dropping a single byte lets a valid character right after a broken sequence survive: E2 41
      // gives "\xE2" and then "A".
      text.remove_prefix(1);
      continue;
    }
    printable.append(text.substr(0, length));
    text.remove_prefix(length);
  }
  return printable;
}

}  // namespace base
