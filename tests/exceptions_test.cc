/*
 * Pins the class names, messages and error codes of the platform exceptions together with the two
 * support classes, all seen through the platform base class. Local objects feed the table of
 * names, while the other tests catch what Assert and ThrowSystemError raise.
 */
#include "support/exceptions.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace {

TEST(Exceptions, ClassNamesAreTheOnesTheLogShows) {
  struct Case {
    // Refers to the objects declared below, which must outlive the loop; copying them into the
    // base type would lose their own class names.
    const platform::Exception& e;
    const char* class_name;
  };
  platform::Exception general("File not found: x");
  platform::EConvertError convert("'x' is not a valid integer value");
  platform::EInOutError io("Cannot open \"x\": No such file or directory", ENOENT);
  platform::EAssertionFailed assertion("Assertion failure (x.cc, line 1)");
  platform::EAbort abort_("");
  support::EKVOException kvo("m");
  support::EKVOUnexpectedState state;
  for (const Case& c : {Case{general, "Exception"}, Case{convert, "EConvertError"},
                        Case{io, "EInOutError"}, Case{assertion, "EAssertionFailed"},
                        Case{abort_, "EAbort"}, Case{kvo, "EKVOException"},
                        Case{state, "EKVOUnexpectedState"}}) {
    EXPECT_STREQ(c.e.ClassName(), c.class_name);
  }
  // The state was built without arguments, so this text comes from the class itself.
  EXPECT_EQ(state.Message(), "Unexpected enumeration value");
}

TEST(Exceptions, AssertRaisesWithTextFileAndLine) {
  EXPECT_NO_THROW(platform::Assert(true));
  try {
    platform::Assert(false, platform::kUnexpectedLocation);
    FAIL() << "no exception";
  } catch (const platform::EAssertionFailed& e) {
    // The line number after this start is left open, so moving the call breaks nothing.
    EXPECT_TRUE(e.Message().starts_with("Reached unexpected location in code (exceptions_test.cc, line "))
        << e.Message();
  }
}

TEST(Exceptions, SystemErrorNamesOperationPathAndCause) {
  try {
    // The path goes in for %s with quotes around it, and the text for ENOENT follows the colon.
    platform::ThrowSystemError("Cannot open %s for appending", "/no/such/x.log", ENOENT);
    FAIL() << "no exception";
  } catch (const platform::EInOutError& e) {
    EXPECT_EQ(e.Message(),
              "Cannot open \"/no/such/x.log\" for appending: No such file or directory");
    EXPECT_EQ(e.ErrorCode(), ENOENT);
  }
}

}  // namespace
