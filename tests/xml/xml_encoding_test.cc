// Encodings: a file's bytes are decoded by its byte-order mark or its declaration, program text
// is UTF-8 whatever it declares, and every document is written as UTF-8.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "os/file_system.h"
#include "testkit/temp_dir.h"
#include "testkit/text.h"
#include "xml/document.h"

namespace {

using testkit::TempDir;
using testkit::Utf16WithMark;

class XmlEncoding : public ::testing::Test {
 protected:
  // Loads `bytes` from a file.
  bool LoadFile(const std::string& bytes) {
    // Every call writes to this one path, so a test that loads several times relies on each write
    // replacing the bytes of the load before.
    std::string path = dir_.File("doc.xml");
    os::WriteFile(path, bytes);
    return document_.Load(path);
  }

  // Attribute and Text look only at the root element. They return std::string, so EXPECT_EQ
  // compares contents and not pointers when the expected value is a C string.
  std::string Attribute() const { return document_.DocumentElement().attribute("b").value(); }
  std::string Text() const { return document_.DocumentElement().text().get(); }

  TempDir dir_;
  xml::XmlDocument document_;
};

// The ISO-8859-1 case shows that bytes are really converted: the text C3 A9 is two Latin-1
// characters, U+00C3 and U+00A9, and so comes out as the four bytes C3 83 C2 A9. In windows-1252,
// 80 is the euro sign, E2 82 AC in UTF-8. U+1D11E takes a surrogate pair in UTF-16, which must
// become one four-byte sequence.
TEST_F(XmlEncoding, FileBytesAreDecodedToUtf8) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* attribute;  // UTF-8
    const char* text;
  } cases[] = {
      {"UTF-16LE", Utf16WithMark(u"<a b=\"\u00E9\u20AC\">\u00FC\U0001D11E</a>", true),
       "\xC3\xA9\xE2\x82\xAC", "\xC3\xBC\xF0\x9D\x84\x9E"},
      {"UTF-16BE, declared",
       Utf16WithMark(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a b=\"\u00E9\">\u00FC</a>",
                     false),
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A failed load ends the whole test, since the comparisons below mean nothing without a
    // document.
    ASSERT_TRUE(LoadFile(c.bytes)) << document_.LoadError();
    EXPECT_EQ(Attribute(), c.attribute);
    EXPECT_EQ(Text(), c.text);
  }
}

// Offsets in the messages count bytes of the file, including the mark. In the UTF-16LE case with
// the lone surrogate, 2 bytes of mark and 6 for "<a>" put the bad unit at offset 8.
TEST_F(XmlEncoding, MarksAndDeclarationsThatDisagreeOrCannotBeReadFail) {
  struct Case {
    // A std::string, because UTF-16 bytes hold NULs; the case without a mark passes its length of
    // 8 for the same reason.
    std::string bytes;
    const char* error;
  } cases[] = {
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
       "The document starts with a UTF-8 byte-order mark but declares the encoding "
       "\"ISO-8859-1\"."},
      {Utf16WithMark(u"<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>", true),
       "The document starts with a UTF-16 byte-order mark but declares the encoding \"utf-8\"."},
      {Utf16WithMark(u"<?xml version=\"1.0\" encoding=\"UTF-16LE\"?><a/>", false),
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
      {Utf16WithMark(u"<a>\xD800</a>", true),
       "The document is not valid UTF-16LE text: the bytes at offset 8 form no character."},
      {Utf16WithMark(u"<a/>", true) + "<",
       "The document is not valid UTF-16LE text: it ends inside a character."},
      {"<?xml version=\"1.0\" encoding=\"IBM037\"?><a/>",
       "The document declares the encoding \"IBM037\", but its bytes are not in that encoding."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_FALSE(LoadFile(c.bytes));
    EXPECT_EQ(document_.LoadError(), c.error);
    // A refused document must offer no root element, so a caller cannot go on with part of it.
    EXPECT_FALSE(document_.DocumentElement());
  }
}

// Program text has been decoded already: its declaration is checked but not applied, as a
// DOM's loadXML of a string does.
TEST_F(XmlEncoding, ProgramTextIsUtf8WhateverItDeclares) {
  const std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xC3\xA9\">x</a>";
  ASSERT_TRUE(document_.LoadXml(text)) << document_.LoadError();
  EXPECT_EQ(Attribute(), "\xC3\xA9");
  ASSERT_TRUE(LoadFile(text));  // the same bytes in a file are Latin-1
  // C3 became C3 83 and A9 became C2 A9, because here the declaration was applied.
  EXPECT_EQ(Attribute(), "\xC3\x83\xC2\xA9");

  EXPECT_TRUE(document_.LoadXml("\xEF\xBB\xBF<a/>"));
  // The name breaks the grammar for encoding names, which may not start with a digit, so it is
  // refused even though a valid name would have no effect.
  EXPECT_FALSE(document_.LoadXml("<?xml version=\"1.0\" encoding=\"8bit\"?><a/>"));
  EXPECT_FALSE(document_.LoadXml("<a>\xE9</a>"));
  // A UTF-16 mark does not switch the decoding of program text, and its bytes are not valid UTF-8.
  EXPECT_FALSE(document_.LoadXml(Utf16WithMark(u"<a/>", true)));
}

TEST_F(XmlEncoding, WrittenDocumentsAreUtf8AndSaySo) {
  ASSERT_TRUE(LoadFile(Utf16WithMark(
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a b=\"\u00E9\">\u20AC</a>", true)));
  EXPECT_EQ(document_.Xml(),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><a b=\"\xC3\xA9\">\xE2\x82\xAC</a>");
  // A declaration that already names UTF-8 keeps its spelling, capitals and single quotes
  // included.
  ASSERT_TRUE(LoadFile("<?xml version='1.0' encoding='UTF-8'?><a/>"));
  EXPECT_EQ(document_.Xml(), "<?xml version='1.0' encoding='UTF-8'?><a/>");
  // A document without a declaration is not given one.
  ASSERT_TRUE(LoadFile(Utf16WithMark(u"<a/>", false)));
  EXPECT_EQ(document_.Xml(), "<a/>");
  // Only the encoding name is replaced: the odd spacing, the tab, the mixed quotes and the CR LF
  // after the declaration must all survive.
  ASSERT_TRUE(LoadFile("<?xml version = '1.0'  encoding =\t\"windows-1252\" ?>\r\n<a>\x80</a>"));
  EXPECT_EQ(document_.Xml(),
            "<?xml version = '1.0'  encoding =\t\"utf-8\" ?>\r\n<a>\xE2\x82\xAC</a>");
}

}  // namespace
