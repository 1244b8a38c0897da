#include "encoding.h"

#include <cctype>
#include <optional>

#include "base/exceptions.h"
#include "declaration.h"
#include "os/utf8_converter.h"
#include "syntax_error.h"

namespace xml {
namespace {

constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// The encodings this layer promises, under the names that iconv knows them by, found by their
// names with letter case and punctuation ignored: "latin1", "ISO_8859-1" and "iso88591" all
// name ISO-8859-1. Any other name goes to iconv as it is written.
std::string CanonicalEncoding(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  static constexpr struct {
    std::string_view key;
    std::string_view canonical;
  } kAliases[] = {
      {"UTF8", "UTF-8"},          {"UTF16", "UTF-16"},
      {"UTF16LE", "UTF-16LE"},    {"UTF16BE", "UTF-16BE"},
      {"ISO88591", "ISO-8859-1"}, {"ISOLATIN1", "ISO-8859-1"},
      {"LATIN1", "ISO-8859-1"},   {"L1", "ISO-8859-1"},
      {"CP1252", "WINDOWS-1252"}, {"WINDOWS1252", "WINDOWS-1252"},
      {"USASCII", "US-ASCII"},    {"ASCII", "US-ASCII"},
  };
  for (const auto& alias : kAliases) {
    if (key == alias.key) return std::string(alias.canonical);
  }
  return std::string(name);
}

// All of `in`, which starts `skipped` bytes into the file, converted from `from` to UTF-8 into
// `out`. Throws XmlSyntaxError for an encoding iconv does not know, and, naming the byte offset
// in the file, for bytes that are not valid in it or a text that ends inside a character.
void ConvertToUtf8(const std::string& from, std::string_view in, std::string& out,
                   size_t skipped = 0) {
  std::optional<os::Utf8Converter> converter;
  try {
    converter.emplace(from);
  } catch (const base::EConvertError& e) {
    throw XmlSyntaxError(e.Message());
  }
  out.clear();
  os::Utf8Converter::Stop stop = converter->Append(in, out);
  if (stop.complete) return;
  if (stop.at_end) {
    throw XmlSyntaxError("The document is not valid " + from + " text: it ends inside a character");
  }
  throw XmlSyntaxError("The document is not valid " + from + " text: the bytes at offset " +
                       std::to_string(skipped + stop.offset) + " form no character");
}

// The encoding that the declaration at the start of `text` names; empty when there is none or
// the declaration is malformed (the parse reports that, with its place in the text).
std::string_view DeclaredEncoding(std::string_view text) {
  try {
    std::optional<XmlDeclaration> declaration = ReadXmlDeclaration(text);
    return declaration ? declaration->encoding : std::string_view();
  } catch (const XmlSyntaxError&) {
    return {};
  }
}

// `bytes` follow a UTF-16 byte-order mark.
std::string_view DecodeUtf16(std::string_view bytes, bool little_endian, std::string& storage) {
  ConvertToUtf8(little_endian ? "UTF-16LE" : "UTF-16BE", bytes, storage, 2);
  std::string_view declared = DeclaredEncoding(storage);
  std::string canonical = CanonicalEncoding(declared);
  if (!declared.empty() && canonical != "UTF-16" &&
      canonical != (little_endian ? "UTF-16LE" : "UTF-16BE")) {
    throw XmlSyntaxError(
        "The document starts with a UTF-16 byte-order mark but declares the "
        "encoding " +
        Quoted(declared));
  }
  return storage;
}

}  // namespace

std::pair<std::string, std::size_t> DecodeXmlText(std::string bytes) {
  std::string converted;
  const std::string_view text = DecodeXmlBytes(bytes, converted);
  if (text.data() == converted.data()) return {std::move(converted), 0};
  // Taken before the move, which may be made first.
  const auto offset = static_cast<std::size_t>(text.data() - bytes.data());
  return {std::move(bytes), offset};
}

bool IsUtf8EncodingName(std::string_view name) { return CanonicalEncoding(name) == "UTF-8"; }

std::string_view DecodeXmlBytes(std::string_view bytes, std::string& storage) {
  if (bytes.starts_with(kUtf16LeBom)) return DecodeUtf16(bytes.substr(2), true, storage);
  if (bytes.starts_with(kUtf16BeBom)) return DecodeUtf16(bytes.substr(2), false, storage);
  if (bytes.starts_with(kUtf8ByteOrderMark)) {
    std::string_view text = bytes.substr(kUtf8ByteOrderMark.size());
    std::string_view declared = DeclaredEncoding(text);
    if (!declared.empty() && !IsUtf8EncodingName(declared)) {
      throw XmlSyntaxError(
          "The document starts with a UTF-8 byte-order mark but declares the "
          "encoding " +
          Quoted(declared));
    }
    return text;
  }
  // "<" followed or preceded by a zero byte: 16-bit text, which XML requires to carry a mark.
  if (bytes.size() >= 2 &&
      ((bytes[0] == '<' && bytes[1] == '\0') || (bytes[0] == '\0' && bytes[1] == '<'))) {
    throw XmlSyntaxError(
        "The document looks like UTF-16 text without a byte-order mark, which "
        "XML requires of UTF-16");
  }
  std::string_view declared = DeclaredEncoding(bytes);
  if (declared.empty() || IsUtf8EncodingName(declared)) return bytes;
  std::string canonical = CanonicalEncoding(declared);
  if (canonical.starts_with("UTF-16")) {
    throw XmlSyntaxError("The document declares the encoding " + Quoted(declared) +
                         " but has no byte-order mark, which XML requires of UTF-16");
  }
  ConvertToUtf8(canonical, bytes, storage);
  // The declaration was read as ASCII; in an encoding that does not keep ASCII as it is (UTF-16
  // declared without its mark, say) it does not survive the conversion.
  if (DeclaredEncoding(storage) != declared) {
    throw XmlSyntaxError("The document declares the encoding " + Quoted(declared) +
                         ", but its bytes are not in that encoding");
  }
  return storage;
}

}  // namespace xml
