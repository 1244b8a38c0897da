// Encodings: a file's bytes are decoded by its byte-order mark or its declaration, program text
// is UTF-8 whatever it declares, and every document is written as UTF-8.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "encoding_cases.h"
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

TEST_F(XmlEncoding, FileBytesAreDecodedToUtf8) {
  for (const xml_cases::DecodedCase& c : xml_cases::DecodedCases()) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(LoadFile(c.bytes)) << document_.LoadError();
    EXPECT_EQ(Attribute(), c.attribute);
    EXPECT_EQ(Text(), c.text);
  }
}

TEST_F(XmlEncoding, MarksAndDeclarationsThatDisagreeOrCannotBeReadFail) {
  for (const xml_cases::RefusedCase& c : xml_cases::RefusedEncodingCases()) {
    SCOPED_TRACE(c.error);
    EXPECT_FALSE(LoadFile(c.bytes));
    EXPECT_EQ(document_.LoadError(), c.error);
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
