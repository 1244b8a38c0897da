// Documents in other encodings, shared by the tests of the encodings and of the scanned text:
// ones that decode, with what they decode to, and ones that are refused, with what the load
// says of them.
#pragma once

#include <string>
#include <vector>

#include "testkit/text.h"

namespace xml_cases {

// A document that must load, and what its parts must read as afterwards. The source bytes may be
// in any encoding of the table, but both expected values are UTF-8, so a test can compare them
// directly with what the loader hands out.
struct DecodedCase {
  const char* what;
  // A std::string rather than a C string, because UTF-16 text holds zero bytes that would end a C
  // string early.
  std::string bytes;
  const char* attribute;  // UTF-8
  // The content of the element, in UTF-8 as well. The ISO-8859-1 case shows the conversion: its
  // bytes C3 A9 are two characters there, so four bytes, C3 83 C2 A9, are expected.
  const char* text;
};

inline const std::vector<DecodedCase>& DecodedCases() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The flag of Utf16WithMark picks the byte order: true for little-endian, false for
  // big-endian.
  static const std::vector<DecodedCase> cases = {
      {"UTF-16LE", testkit::Utf16WithMark(u"<a b=\"\u00E9\u20AC\">\u00FC\U0001D11E</a>", true),
       "\xC3\xA9\xE2\x82\xAC", "\xC3\xBC\xF0\x9D\x84\x9E"},
      {"UTF-16BE, declared",
       testkit::Utf16WithMark(
           u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a b=\"\u00E9\">\u00FC</a>", false),
       "\xC3\xA9", "\xC3\xBC"},
      {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xE9\">\xC3\xA9</a>",
       "\xC3\xA9", "\xC3\x83\xC2\xA9"},
      {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a b=\"\x80\">\x9C</a>",
       "\xE2\x82\xAC", "\xC5\x93"},
      {"aliases in any case", "<?xml version=\"1.0\" encoding=\"Latin1\"?><a b=\"\xE9\">x</a>",
       "\xC3\xA9", "x"},
      {"cp1252", "<?xml version=\"1.0\" encoding=\"cp1252\"?><a b=\"\x80\">x</a>", "\xE2\x82\xAC",
       "x"},
      {"US-ASCII", "<?xml version=\"1.0\" encoding=\"us-ascii\"?><a b=\"&#xE9;\">x</a>", "\xC3\xA9",
       "x"},
      {"UTF-8 with mark and declaration",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf8\"?><a b=\"\xC3\xA9\">x</a>", "\xC3\xA9",
       "x"},

  };
  return cases;
}

// A document that must not load, with the message that the load gives for it.
struct RefusedCase {
  std::string bytes;
  // Offsets in these messages count bytes from the start of the input, mark included: in the lone
  // surrogate case, 2 bytes of mark and 3 characters of 2 bytes give offset 8.
  const char* error;
};

inline const std::vector<RefusedCase>& RefusedEncodingCases() {
  // The case without a mark passes its length, 8, to std::string; without it the text would end at
  // the first zero byte, after "<".
  static const std::vector<RefusedCase> cases = {
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
       "The document starts with a UTF-8 byte-order mark but declares the encoding "
       "\"ISO-8859-1\"."},
      {testkit::Utf16WithMark(u"<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>", true),
       "The document starts with a UTF-16 byte-order mark but declares the encoding \"utf-8\"."},
      {testkit::Utf16WithMark(u"<?xml version=\"1.0\" encoding=\"UTF-16LE\"?><a/>", false),
       "The document starts with a UTF-16 byte-order mark but declares the encoding "
       "\"UTF-16LE\"."},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>",
       "The document declares the encoding \"UTF-16\" but has no byte-order mark, which XML "
       "requires of UTF-16."},
      {std::string("<\0a\0/\0>\0", 8),
       "The document looks like UTF-16 text without a byte-order mark, which XML requires of "
       "UTF-16."},
      {"<?xml version=\"1.0\" encoding=\"x-no-such\"?><a/>",
       "The encoding \"x-no-such\" is not supported."},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x81</a>",
       "The document is not valid WINDOWS-1252 text: the bytes at offset 48 form no character."},
      {"<?xml version=\"1.0\" encoding=\"us-ascii\"?><a>\xE9</a>",
       "The document is not valid US-ASCII text: the bytes at offset 44 form no character."},
      {testkit::Utf16WithMark(u"<a>\xD800</a>", true),
       "The document is not valid UTF-16LE text: the bytes at offset 8 form no character."},
      {testkit::Utf16WithMark(u"<a/>", true) + "<",
       "The document is not valid UTF-16LE text: it ends inside a character."},
      {"<?xml version=\"1.0\" encoding=\"IBM037\"?><a/>",
       "The document declares the encoding \"IBM037\", but its bytes are not in that encoding."},

  };
  return cases;
}

}  // namespace xml_cases
