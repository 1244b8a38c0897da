#include "base/exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(Exceptions, ClassNamesAreTheOnesTheLogShows) {
  struct Case {
    const base::Exception& e;
    const char* class_name;
  };
  base::Exception general("File not found: x");
  base::EConvertError convert("'x' is not a valid integer value");
  base::EInOutError io("Cannot open \"x\": No such file or directory", ENOENT);
  base::EAssertionFailed assertion("Assertion failure (x.cc, line 1)");
  base::EAbort aborted("");
  for (const Case& c :
       {Case{general, "Exception"}, Case{convert, "EConvertError"}, Case{io, "EInOutError"},
        Case{assertion, "EAssertionFailed"}, Case{aborted, "EAbort"}}) {
    EXPECT_STREQ(c.e.ClassName(), c.class_name);
  }
}

TEST(Exceptions, AssertRaisesWithTextFileAndLine) {
  EXPECT_NO_THROW(base::Assert(true));
  try {
    base::Assert(false, base::kUnexpectedLocation);
    FAIL() << "no exception";
  } catch (const base::EAssertionFailed& e) {
    EXPECT_TRUE(
        e.Message().starts_with("Reached unexpected location in code (exceptions_test.cc, line "))
        << e.Message();
  }
}

TEST(Exceptions, SystemErrorNamesOperationPathAndCause) {
  try {
    base::ThrowSystemError("Cannot open %s for appending", "/no/such/x.log", ENOENT);
    FAIL() << "no exception";
  } catch (const base::EInOutError& e) {
    EXPECT_EQ(e.Message(),
              "Cannot open \"/no/such/x.log\" for appending: No such file or directory");
    EXPECT_EQ(e.ErrorCode(), ENOENT);
  }
}

}  // namespace
