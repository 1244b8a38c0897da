#include "characters.h"

#include <cstdio>
#include <cstring>

#include "base/exceptions.h"
#include "base/utf8.h"
#include "syntax_error.h"

namespace xml {
namespace {

// Sixteen bytes as one value: GCC compiles the operations to SSE2 on x86-64 and to NEON on ARM.
using Bytes16 = uint8_t __attribute__((vector_size(16)));

constexpr Bytes16 Splat(uint8_t byte) { return Bytes16{} + byte; }

// The bytes of the sixteen at `p` that need the byte-by-byte path: a non-ASCII byte, a control
// character other than tab, line feed and carriage return, `ampersand` or `bracket`. Plain
// ASCII text, the bulk of a document, has none; the two last tests are switched off (set to 0,
// which the control test catches anyway) once the summary knows what they tell.
inline Bytes16 Flagged(const unsigned char* p, Bytes16 ampersand, Bytes16 bracket) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return static_cast<Bytes16>((v >= 0x80) | ((v < 0x20) & (v != '\t') & (v != '\n') & (v != '\r')) |
                              (v == ampersand) | (v == bracket));
}

inline bool Any(Bytes16 flagged) {
  uint64_t halves[2];
  std::memcpy(halves, &flagged, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

inline bool NeedsCloserLook(const unsigned char* p, Bytes16 ampersand, Bytes16 bracket) {
  return Any(Flagged(p, ampersand, bracket));
}

// The same for the 64 bytes at `p`, with one test.
inline bool NeedsCloserLook64(const unsigned char* p, Bytes16 ampersand, Bytes16 bracket) {
  return Any(Flagged(p, ampersand, bracket) | Flagged(p + 16, ampersand, bracket) |
             Flagged(p + 32, ampersand, bracket) | Flagged(p + 48, ampersand, bracket));
}

[[noreturn]] void FailCharacter(uint32_t code_point, size_t at) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", code_point);
  throw XmlSyntaxError(std::string("The character ") + text + " is not allowed in XML", at);
}

[[noreturn]] void FailEncoding(size_t at) {
  throw XmlSyntaxError("The text is not valid UTF-8", at);
}

class TextScanner {
 public:
  explicit TextScanner(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), size_(text.size()) {}

  XmlTextSummary ScanAndCopy(char* copy) {
    // A null `copy` scans only.
    auto copy_out = [&](size_t start, size_t n) {
      if (copy != nullptr) std::memcpy(copy + start, p_ + start, n);
    };
    size_t i = 0;
    Bytes16 ampersand = Splat('&');
    Bytes16 bracket = Splat(']');
    while (size_ - i >= 16) {
      // Plain text goes 64 bytes to a test.
      if (size_ - i >= 64 && !NeedsCloserLook64(p_ + i, ampersand, bracket)) {
        copy_out(i, 64);
        i += 64;
        continue;
      }
      if (!NeedsCloserLook(p_ + i, ampersand, bracket)) {
        copy_out(i, 16);
        i += 16;
        continue;
      }
      size_t start = i;
      // A character that starts in the block may end after it.
      while (i < start + 16) i = ScanCharacter(i);
      copy_out(start, i - start);
      if (summary_.has_ampersand) ampersand = Splat(0);
      if (summary_.has_cdata_end) bracket = Splat(0);
    }
    size_t start = i;
    while (i < size_) i = ScanCharacter(i);
    copy_out(start, size_ - start);
    return summary_;
  }

 private:
  // Checks the character that starts at byte `i` and returns the offset after it.
  size_t ScanCharacter(size_t i) {
    unsigned char c = p_[i];
    if (c >= 0x80) {
      summary_.has_non_ascii = true;
      return ScanMultibyte(i);
    }
    if (c < 0x20) {
      if (c != '\t' && c != '\n' && c != '\r') FailCharacter(c, i);
    } else if (c == '&') {
      summary_.has_ampersand = true;
    } else if (c == ']' && size_ - i >= 3 && p_[i + 1] == ']' && p_[i + 2] == '>') {
      summary_.has_cdata_end = true;
    }
    return i + 1;
  }

  // A UTF-8 sequence of two to four bytes.
  size_t ScanMultibyte(size_t i) {
    unsigned char c = p_[i];
    const size_t length = base::Utf8SequenceLength(
        std::string_view(reinterpret_cast<const char*>(p_ + i), size_ - i));
    if (length < 2) FailEncoding(i);
    // U+FFFE and U+FFFF are the only non-characters below U+10000 that XML refuses.
    if (c == 0xEF && p_[i + 1] == 0xBF && p_[i + 2] >= 0xBE) {
      FailCharacter(0xFFFEu + (p_[i + 2] - 0xBEu), i);
    }
    return i + length;
  }

  const unsigned char* p_;
  size_t size_;
  XmlTextSummary summary_;
};

// Decodes the code point at `i` in valid UTF-8 and moves `i` past it.
uint32_t DecodeUtf8(std::string_view text, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(text[k])); };
  uint32_t c = byte(i);
  if (c < 0x80) {
    i += 1;
    return c;
  }
  size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  uint32_t code_point = c & (0x7Fu >> length);
  for (size_t k = 1; k < length && i + k < text.size(); ++k) {
    code_point = (code_point << 6) | (byte(i + k) & 0x3F);
  }
  i += length;
  return code_point;
}

bool IsNameStartChar(uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' || c == '_';
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(uint32_t c) {
  return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

XmlTextSummary ScanAndCopyXmlText(std::string_view text, char* copy) {
  return TextScanner(text).ScanAndCopy(copy);
}

bool IsXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsXmlName(std::string_view name) {
  if (name.empty()) return false;
  size_t i = 0;
  if (!IsNameStartChar(DecodeUtf8(name, i))) return false;
  while (i < name.size()) {
    if (!IsNameChar(DecodeUtf8(name, i))) return false;
  }
  return true;
}

char* WriteUtf8(uint32_t c, char* out) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace xml
