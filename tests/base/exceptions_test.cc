/*
 * Checks the exception classes through what a log or a caller sees of them: the class name, the
 * message text and the error code. The throwing helpers are called inside try blocks, and the
 * caught object is then compared with the expected text.
 */
#include "base/exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

TEST(Exceptions, ClassNamesAreTheOnesTheLogShows) {
  struct Case {
    // A reference, because a base::Exception held by value would slice off the derived class whose
    // name is being checked.
    const base::Exception& e;
    const char* class_name;
  };
  base::Exception general("File not found: x");
  base::EConvertError convert("'x' is not a valid integer value");
  base::EInOutError io("Cannot open \"x\": No such file or directory", ENOENT);
  base::EAssertionFailed assertion("Assertion failure (x.cc, line 1)");
  for (const Case& c : {Case{general, "Exception"}, Case{convert, "EConvertError"},
                        Case{io, "EInOutError"}, Case{assertion, "EAssertionFailed"}}) {
    EXPECT_STREQ(c.e.ClassName(), c.class_name);
  }
}

TEST(Exceptions, AssertRaisesWithTextFileAndLine) {
  EXPECT_NO_THROW(base::Assert(true));
  try {
    base::Assert(false, base::kUnexpectedLocation);
    FAIL() << "no exception";
  } catch (const base::EAssertionFailed& e) {
    // Only the start is compared, since the line number that follows moves with every edit above
    // the call.
    EXPECT_TRUE(
        e.Message().starts_with("Reached unexpected location in code (exceptions_test.cc, line "))
        << e.Message();
  }
}

TEST(Exceptions, SystemErrorNamesOperationPathAndCause) {
  // The slash and 299 letters make 300 bytes, the length that the shortened form must report after
  // the first 200.
  const std::string long_path = "/" + std::string(299, 'x');
  const struct {
    const char* name;
    std::string path;
    std::string shown;
  } cases[] = {
      {"a path", "/no/such/x.log", "/no/such/x.log"},
      // As any value from outside: a path from an INI may be of any length.
      {"a path longer than a message shows whole", long_path,
       long_path.substr(0, 200) + "\xE2\x80\xA6 (a value of 300 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // The format has a bare %s, so the double quotes expected around the path come from the call
      // itself.
      base::ThrowSystemError("Cannot open %s for appending", c.path, ENOENT);
      FAIL() << "no exception";
    } catch (const base::EInOutError& e) {
      EXPECT_EQ(e.Message(),
                "Cannot open \"" + c.shown + "\" for appending: No such file or directory");
      EXPECT_EQ(e.ErrorCode(), ENOENT);
    }
  }
}

}  // namespace
