#include "os/file_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "testkit/temp_dir.h"
#include "testkit/text.h"

namespace {

TEST(FileSize, FullSizeOrNoneWhenMissing) {
  testkit::TempDir dir;
  struct Case {
    const char* name;
    std::uintmax_t size;  // made sparse
  };
  const Case cases[] = {
      {"empty", 0},
      {"small", 5},
      {"beyond 4 GiB", (std::uintmax_t{1} << 32) + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::MakeSparseFile(dir.File(c.name), c.size);
    EXPECT_EQ(os::FileSize(dir.File(c.name)), c.size);
  }
  EXPECT_EQ(os::FileSize(dir.File("missing")), std::nullopt);
  EXPECT_EQ(os::FileSize(dir.File("missing/below")), std::nullopt);
}

}  // namespace
