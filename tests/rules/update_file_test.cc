// The update file (ReadUpdateRules), a real file in a temp folder: which rules it holds, and how
// a file that cannot be read or does not parse fails.
#include "rules/update_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "os/file_system.h"
#include "rules/report_rule.h"
#include "rules_of_every_kind.h"
#include "testkit/message_of.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using rules::ReportRule;
using rules_test::kRules;
using Strings = std::vector<std::string>;
using testkit::MessageIfAny;
using testkit::TempDir;

// Reduces a list to its providers, in order and with repeats kept, so that one comparison checks
// which rules were read, how many and in what order.
Strings Providers(const rules::RuleList& rules) {
  Strings providers;
  for (const ReportRule& rule : rules) providers.push_back(rule.provider);
  return providers;
}

// The update file, a real file in a temp dir.
class UpdateFileTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // Must stay declared after dir_: members are initialised in declaration order, and this one is
  // built from dir_.path(). No file exists here until a test writes one.
  fs::path path_ = dir_.path() / "update.xml";
};

TEST_F(UpdateFileTest, FindsRulesAtAnyDepthInDocumentOrder) {
  os::WriteFile(path_.string(), kRules);
  rules::RuleList rules = rules::ReadUpdateRules(path_.string());
  // The provider serves as each rule's label. All eleven are expected, so rules that share or lack
  // an id are neither dropped nor merged.
  EXPECT_EQ(Providers(rules), (Strings{"one", "nested", "two", "empty id", "no id", "no practice",
                                       "empty practice", "quotes", "dup 1", "dup 2", "three"}));
  // A failed EXPECT above does not end the test, so at() is used: it throws on an empty list.
  EXPECT_EQ(rules.at(0).rule_id, "A1");
  EXPECT_EQ(rules.at(0).permission, 1);
  // Reading must leave the file's text unchanged.
  EXPECT_EQ(os::ReadFile(path_.string()), kRules);
}

TEST_F(UpdateFileTest, MissingFileHasNoRules) {
  fs::create_directory(dir_.path() / "folder");
  // In turn: no file in an existing folder, a folder in the file's place, and a parent folder that
  // is missing too.
  for (const fs::path& path : {path_, dir_.path() / "folder", dir_.path() / "no" / "such.xml"}) {
    SCOPED_TRACE(path.string());
    EXPECT_TRUE(rules::ReadUpdateRules(path.string()).empty());
  }
  EXPECT_FALSE(fs::exists(path_));
}

// The message names the file and, after it, the parser's reason with its place in the file.
TEST_F(UpdateFileTest, FileThatDoesNotLoadSaysWhereAndWhy) {
  // Input that ends too early is reported one column past its last character: three spaces give
  // column 4, and the 19 characters of the second line give column 20.
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "The document is empty (line 1, column 1)."},
      {"   ", "The document has no root element (line 1, column 4)."},
      {"<ReportEvents>\n<rule ruleId=\"A1\"/>",
       "An end tag does not match its start tag, or an element is not closed (line 2, column 20)."},
      {"<1/>", "The markup after < is not recognised (line 1, column 2)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    os::WriteFile(path_.string(), c.text);
    EXPECT_EQ(MessageIfAny<base::Exception>([&] { rules::ReadUpdateRules(path_.string()); }),
              "Error refreshing from " + path_.string() + ": " + c.reason);
  }
}

TEST_F(UpdateFileTest, PermissionThatIsNoNumberNamesTheRule) {
  // Only the middle rule has a malformed permission. The first has none at all and must not be
  // what fails.
  os::WriteFile(path_.string(),
                R"(<ReportEvents><rule provider="a"/><rule ruleId="B" practiceCode="P"
                      provider="b" permission="x"/><rule provider="c"/></ReportEvents>)");
  EXPECT_EQ(MessageIfAny<base::EConvertError>([&] { rules::ReadUpdateRules(path_.string()); }),
            "'x' is not a valid integer value: the permission of the rule with ruleId \"B\" and "
            "practiceCode \"P\"");
}

}  // namespace
