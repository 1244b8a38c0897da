#include "os/utf8_converter.h"

#include <windows.h>

#include <array>
#include <cctype>
#include <optional>
#include <string>

#include "base/exceptions.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "wide.h"

namespace os {
namespace {

// How each encoding is read: the Unicode ones and ASCII here, others through the system's
// code page, one byte a character or one or two.
enum class Kind { kUtf8, kUtf16Le, kUtf16Be, kUtf16, kAscii, kCodePage };

struct Encoding {
  Kind kind;
  UINT code_page = 0;
};

// The encodings, under their IANA names and the aliases that documents and INI files use, as
// keys: upper case, letters and digits only ("iso_8859-1" and "ISO-8859-1" are both ISO88591).
std::optional<Encoding> EncodingNamed(const std::string& name) {
  std::string key;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  static constexpr struct {
    const char* key;
    Kind kind;
    UINT code_page;
  } kNames[] = {
      {"UTF8", Kind::kUtf8, 0},
      {"UTF16", Kind::kUtf16, 0},
      {"UTF16LE", Kind::kUtf16Le, 0},
      {"UTF16BE", Kind::kUtf16Be, 0},
      {"USASCII", Kind::kAscii, 0},
      {"ASCII", Kind::kAscii, 0},
      {"ANSIX341968", Kind::kAscii, 0},
      {"ISO646US", Kind::kAscii, 0},
      {"ISO88591", Kind::kCodePage, 28591},
      {"ISO885911987", Kind::kCodePage, 28591},
      {"ISOLATIN1", Kind::kCodePage, 28591},
      {"LATIN1", Kind::kCodePage, 28591},
      {"L1", Kind::kCodePage, 28591},
      {"ISO88592", Kind::kCodePage, 28592},
      {"LATIN2", Kind::kCodePage, 28592},
      {"ISO88593", Kind::kCodePage, 28593},
      {"ISO88594", Kind::kCodePage, 28594},
      {"ISO88595", Kind::kCodePage, 28595},
      {"ISO88596", Kind::kCodePage, 28596},
      {"ISO88597", Kind::kCodePage, 28597},
      {"ISO88598", Kind::kCodePage, 28598},
      {"ISO88599", Kind::kCodePage, 28599},
      {"LATIN5", Kind::kCodePage, 28599},
      {"ISO885913", Kind::kCodePage, 28603},
      {"ISO885915", Kind::kCodePage, 28605},
      {"LATIN9", Kind::kCodePage, 28605},
      {"WINDOWS874", Kind::kCodePage, 874},
      {"CP874", Kind::kCodePage, 874},
      {"WINDOWS1250", Kind::kCodePage, 1250},
      {"CP1250", Kind::kCodePage, 1250},
      {"WINDOWS1251", Kind::kCodePage, 1251},
      {"CP1251", Kind::kCodePage, 1251},
      {"WINDOWS1252", Kind::kCodePage, 1252},
      {"CP1252", Kind::kCodePage, 1252},
      {"WINDOWS1253", Kind::kCodePage, 1253},
      {"CP1253", Kind::kCodePage, 1253},
      {"WINDOWS1254", Kind::kCodePage, 1254},
      {"CP1254", Kind::kCodePage, 1254},
      {"WINDOWS1255", Kind::kCodePage, 1255},
      {"CP1255", Kind::kCodePage, 1255},
      {"WINDOWS1256", Kind::kCodePage, 1256},
      {"CP1256", Kind::kCodePage, 1256},
      {"WINDOWS1257", Kind::kCodePage, 1257},
      {"CP1257", Kind::kCodePage, 1257},
      {"WINDOWS1258", Kind::kCodePage, 1258},
      {"CP1258", Kind::kCodePage, 1258},
      {"IBM037", Kind::kCodePage, 37},
      {"CP037", Kind::kCodePage, 37},
      {"EBCDICCPUS", Kind::kCodePage, 37},
      {"IBM437", Kind::kCodePage, 437},
      {"CP437", Kind::kCodePage, 437},
      {"IBM850", Kind::kCodePage, 850},
      {"CP850", Kind::kCodePage, 850},
      {"IBM852", Kind::kCodePage, 852},
      {"CP852", Kind::kCodePage, 852},
      {"IBM866", Kind::kCodePage, 866},
      {"CP866", Kind::kCodePage, 866},
      {"KOI8R", Kind::kCodePage, 20866},
      {"KOI8U", Kind::kCodePage, 21866},
      {"MACINTOSH", Kind::kCodePage, 10000},
      {"SHIFTJIS", Kind::kCodePage, 932},
      {"SJIS", Kind::kCodePage, 932},
      {"WINDOWS31J", Kind::kCodePage, 932},
      {"CP932", Kind::kCodePage, 932},
      {"GBK", Kind::kCodePage, 936},
      {"GB2312", Kind::kCodePage, 936},
      {"CP936", Kind::kCodePage, 936},
      {"BIG5", Kind::kCodePage, 950},
      {"CP950", Kind::kCodePage, 950},
      {"EUCKR", Kind::kCodePage, 949},
      {"CP949", Kind::kCodePage, 949},
  };
  for (const auto& entry : kNames) {
    if (key == entry.key) return Encoding{entry.kind, entry.code_page};
  }
  return std::nullopt;
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

Utf8Converter::Stop Complete(std::size_t size) { return {true, size, false}; }

// The length of the start of `text` that is valid UTF-8.
std::size_t ValidUtf8Length(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = base::Utf8SequenceLength(text.substr(at));
    if (length == 0) break;
    at += length;
  }
  return at;
}

// UTF-8 to itself: the valid start, and where it stops.
Utf8Converter::Stop AppendUtf8Text(std::string_view in, std::string& out) {
  const std::size_t at = ValidUtf8Length(in);
  out.append(in.substr(0, at));
  if (at == in.size()) return Complete(in.size());
  // Cut at the end when continuation bytes could still complete it: the lowest and the highest
  // continuation cover the ranges that E0, ED, F0 and F4 allow for their second byte.
  const std::string_view rest = in.substr(at);
  bool cut = false;
  if (rest.size() < 4) {
    for (char fill : {'\x80', '\xBF'}) {
      const std::string padded = std::string(rest) + std::string(4 - rest.size(), fill);
      const std::size_t length = base::Utf8SequenceLength(padded);
      if (length > rest.size()) cut = true;
    }
  }
  return {false, at, cut};
}

// UTF-16 in the byte order given: surrogates only in their pairs.
Utf8Converter::Stop AppendUtf16(std::string_view in, bool little_endian, std::string& out) {
  auto unit = [&](std::size_t at) -> char16_t {
    const auto first = static_cast<unsigned char>(in[at]);
    const auto second = static_cast<unsigned char>(in[at + 1]);
    return static_cast<char16_t>(little_endian ? first | second << 8 : first << 8 | second);
  };
  std::size_t at = 0;
  while (at + 2 <= in.size()) {
    const char16_t c = unit(at);
    if (c < 0xD800 || c > 0xDFFF) {
      AppendUtf8(c, out);
      at += 2;
      continue;
    }
    if (c >= 0xDC00) return {false, at, false};        // a low surrogate alone
    if (at + 4 > in.size()) return {false, at, true};  // the pair cut at the end
    const char16_t low = unit(at + 2);
    if (low < 0xDC00 || low > 0xDFFF) return {false, at, false};
    AppendUtf8(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (low - 0xDC00), out);
    at += 4;
  }
  if (at < in.size()) return {false, at, true};  // half a unit
  return Complete(in.size());
}

// A system code page, read one character at a time: a table of the UTF-8 of each byte for one
// of one byte a character, the system's conversion for one of one or two.
class CodePage {
 public:
  // nullopt when the system does not have the code page, or it is one of those whose
  // characters can be longer (their bytes could not be told apart here).
  static std::optional<CodePage> Make(UINT code_page) {
    CPINFO info;
    if (!::GetCPInfo(code_page, &info) || info.MaxCharSize > 2) return std::nullopt;
    return CodePage(code_page, info.MaxCharSize == 2);
  }

  Utf8Converter::Stop Append(std::string_view in, std::string& out) const {
    return double_byte_ ? AppendDoubleByte(in, out) : AppendSingleByte(in, out);
  }

 private:
  struct Character {
    char bytes[4];
    unsigned char length;  // 0: the byte is no character
  };

  CodePage(UINT code_page, bool double_byte) : code_page_(code_page), double_byte_(double_byte) {
    if (double_byte) return;
    // The windows-125x pages leave a few bytes of 0x80..0x9F unassigned, which the system
    // reads as the C1 controls of the same value; they form no character, as elsewhere.
    const bool windows_page = code_page == 874 || (code_page >= 1250 && code_page <= 1258);
    for (int byte = 0; byte < 256; ++byte) {
      const char in = static_cast<char>(byte);
      wchar_t wide[2];
      const int length = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, &in, 1, wide, 2);
      Character& character = table_[static_cast<std::size_t>(byte)];
      character.length = 0;
      if (length != 1 || (windows_page && byte >= 0x80 && wide[0] >= 0x80 && wide[0] <= 0x9F)) {
        continue;
      }
      std::string utf8;
      AppendUtf8(wide[0], utf8);
      utf8.copy(character.bytes, utf8.size());
      character.length = static_cast<unsigned char>(utf8.size());
    }
  }

  Utf8Converter::Stop AppendSingleByte(std::string_view in, std::string& out) const {
    for (std::size_t at = 0; at < in.size(); ++at) {
      const Character& c = table_[static_cast<unsigned char>(in[at])];
      if (c.length == 0) return {false, at, false};
      out.append(c.bytes, c.length);
    }
    return Complete(in.size());
  }

  // Where each character starts is known from its first byte (IsDBCSLeadByteEx), so the bytes
  // that form none are found by converting the characters one by one, after a conversion of
  // the whole that fails.
  Utf8Converter::Stop AppendDoubleByte(std::string_view in, std::string& out) const {
    std::size_t whole = 0;  // the bytes of the characters that are there whole
    bool cut = false;
    while (whole < in.size()) {
      const bool lead = ::IsDBCSLeadByteEx(code_page_, static_cast<BYTE>(in[whole]));
      if (lead && whole + 1 == in.size()) {
        cut = true;
        break;
      }
      whole += lead ? 2 : 1;
    }
    if (Convert(in.substr(0, whole), out)) {
      if (!cut) return Complete(in.size());
      return {false, whole, true};
    }
    for (std::size_t at = 0; at < whole;) {
      const std::size_t length = ::IsDBCSLeadByteEx(code_page_, static_cast<BYTE>(in[at])) ? 2 : 1;
      if (!Convert(in.substr(at, length), out)) return {false, at, false};
      at += length;
    }
    return Complete(in.size());  // not reached: the whole failed, so one of its characters did
  }

  // Appends `in` converted; false, appending nothing, when a byte of it forms no character.
  bool Convert(std::string_view in, std::string& out) const {
    if (in.empty()) return true;
    const int size = static_cast<int>(in.size());
    const int length =
        ::MultiByteToWideChar(code_page_, MB_ERR_INVALID_CHARS, in.data(), size, nullptr, 0);
    if (length <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(code_page_, MB_ERR_INVALID_CHARS, in.data(), size, wide.data(), length);
    out += Narrow(wide);
    return true;
  }

  UINT code_page_;
  bool double_byte_;
  std::array<Character, 256> table_{};
};

}  // namespace

struct Utf8Converter::State {
  Kind kind;
  std::optional<CodePage> code_page;
  bool started = false;  // UTF-16 of either order: its byte-order mark has been looked for
};

void Utf8Converter::StateDeleter::operator()(State* state) const noexcept { delete state; }

Utf8Converter::Utf8Converter(const std::string& from) {
  std::optional<Encoding> encoding = EncodingNamed(from);
  std::optional<CodePage> code_page;
  if (encoding && encoding->kind == Kind::kCodePage)
    code_page = CodePage::Make(encoding->code_page);
  if (!encoding || (encoding->kind == Kind::kCodePage && !code_page)) {
    throw base::EConvertError("The encoding \"" + base::BoundedQuote(from) + "\" is not supported");
  }
  state_.reset(new State{encoding->kind, code_page});
}

Utf8Converter::~Utf8Converter() = default;

Utf8Converter::Stop Utf8Converter::Append(std::string_view in, std::string& out) {
  State& state = *state_;
  switch (state.kind) {
    case Kind::kUtf8:
      return AppendUtf8Text(in, out);
    case Kind::kUtf16Le:
      return AppendUtf16(in, true, out);
    case Kind::kUtf16Be:
      return AppendUtf16(in, false, out);
    case Kind::kUtf16: {
      // A byte-order mark at the start of the text says the order, and is no character; the
      // order is big-endian without one.
      std::size_t skipped = 0;
      if (!state.started && in.size() >= 2) {
        state.started = true;
        if (in.starts_with("\xFF\xFE")) {
          state.kind = Kind::kUtf16Le;
          skipped = 2;
        } else {
          state.kind = Kind::kUtf16Be;
          skipped = in.starts_with("\xFE\xFF") ? 2 : 0;
        }
      }
      if (!state.started) return AppendUtf16(in, false, out);
      Stop stop = Append(in.substr(skipped), out);
      stop.offset += skipped;
      return stop;
    }
    case Kind::kAscii:
      for (std::size_t at = 0; at < in.size(); ++at) {
        if (static_cast<unsigned char>(in[at]) >= 0x80) {
          out.append(in.substr(0, at));
          return {false, at, false};
        }
      }
      out.append(in);
      return Complete(in.size());
    case Kind::kCodePage:
      return state.code_page->Append(in, out);
  }
  return Complete(in.size());
}

std::string SystemTextToUtf8(std::string text) {
  if (ValidUtf8Length(text) == text.size()) return text;
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return text;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
  return Narrow(wide);
}

}  // namespace os
