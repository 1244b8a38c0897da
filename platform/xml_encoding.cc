#include "platform/xml_encoding.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>

#include "platform/xml_declaration.h"
#include "platform/xml_syntax_error.h"

namespace platform {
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

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// One iconv conversion descriptor from `from` to UTF-8, closed when destroyed.
class Utf8Converter {
 public:
  explicit Utf8Converter(const std::string& from)
      : from_(from), handle_(::iconv_open("UTF-8", from.c_str())) {
    if (handle_ == kInvalid) {
      throw XmlSyntaxError("The encoding " + Quoted(from) + " is not supported");
    }
  }
  Utf8Converter(const Utf8Converter&) = delete;
  Utf8Converter& operator=(const Utf8Converter&) = delete;
  ~Utf8Converter() { ::iconv_close(handle_); }

  // Converts all of `in`, which starts `skipped` bytes into the file, into `out`. Throws
  // XmlSyntaxError, naming the byte offset in the file, when a byte sequence is not valid in the
  // source encoding or ends inside a character.
  void Convert(std::string_view in, std::string& out, size_t skipped = 0) {
    out.resize(in.size() * 2 + 16);
    char* in_at = const_cast<char*>(in.data());  // iconv's interface; the input is not written
    size_t in_left = in.size();
    size_t done = 0;
    for (;;) {
      char* out_at = out.data() + done;
      size_t out_left = out.size() - done;
      size_t result = ::iconv(handle_, &in_at, &in_left, &out_at, &out_left);
      done = out.size() - out_left;
      if (result != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      if (errno == EINVAL) {
        throw XmlSyntaxError("The document is not valid " + from_ +
                             " text: it ends inside a character");
      }
      throw XmlSyntaxError("The document is not valid " + from_ + " text: the bytes at offset " +
                           std::to_string(skipped + (in_at - in.data())) + " form no character");
    }
    out.resize(done);
  }

 private:
  static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);

  std::string from_;
  iconv_t handle_;
};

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
  Utf8Converter(little_endian ? "UTF-16LE" : "UTF-16BE").Convert(bytes, storage, 2);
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
  Utf8Converter(canonical).Convert(bytes, storage);
  // The declaration was read as ASCII; in an encoding that does not keep ASCII as it is (UTF-16
  // declared without its mark, say) it does not survive the conversion.
  if (DeclaredEncoding(storage) != declared) {
    throw XmlSyntaxError("The document declares the encoding " + Quoted(declared) +
                         ", but its bytes are not in that encoding");
  }
  return storage;
}

}  // namespace platform
