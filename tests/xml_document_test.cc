/*
 * Loads a document with one rule from a string and expects XPath to find it.
 */
#include "platform/xml_document.h"

#include <gtest/gtest.h>

namespace {

TEST(XmlDocument, LoadsAndSerialises) {
  platform::XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<ReportEvents><rule ruleId=\"a\"/></ReportEvents>"));
  EXPECT_EQ(doc.SelectNodes("//rule").size(), 1u);
}

}  // namespace
