#include "os/utf8_converter.h"

#include <gtest/gtest.h>

#include <string>

#include "base/exceptions.h"

namespace {

// The name comes from a document's declaration, which may make it as long as it likes.
TEST(Utf8Converter, NamesAnEncodingThatIconvDoesNotKnow) {
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {"x-no-such", "The encoding \"x-no-such\" is not supported"},
      {"x" + std::string(999, 'n'), "The encoding \"x" + std::string(199, 'n') +
                                        "\xE2\x80\xA6 (a value of 1,000 bytes)\" is not supported"},
  };
  for (const auto& c : cases) {
    try {
      os::Utf8Converter converter(c.name);
      ADD_FAILURE() << "no exception";
    } catch (const base::EConvertError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
}

}  // namespace
