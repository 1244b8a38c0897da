// Strict loading judged against libxml2: every document goes through XmlDocument::Load and
// through `xmllint --noout --nonet`, and the two verdicts must agree, except where this loader
// refuses on purpose what libxml2 accepts (each such case says why). First a table of
// malformed and well-formed documents, then variants made from good documents byte by byte.
// xmllint is a POSIX system's tool: on Windows the table's cases check this loader's verdicts
// alone, and the variants, whose verdicts only xmllint gives, run on POSIX systems only.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "os/child_process.h"
#include "os/file_system.h"
#include "testkit/temp_dir.h"
#include "testkit/text.h"
#include "wellformed_cases.h"
#include "xml/document.h"

namespace {

using testkit::TempDir;
using xml_cases::Case;
using xml_cases::Cases;
using xml_cases::Printable;
using namespace std::string_literals;

#ifndef _WIN32
// xmllint's verdict on the file at `path`, from its exit status.
bool XmllintAccepts(const std::string& path) {
  const os::ChildProcess::Status status =
      os::ChildProcess::Start({"xmllint", "--noout", "--nonet", path}, {},
                              {.stdout_file = "/dev/null", .stderr_file = "/dev/null"})
          .Wait();
  // This does not stop the test. A run that never exited then counts as a refusal below, on top of
  // the failure recorded here.
  EXPECT_TRUE(status.exited) << "xmllint did not run";
  return status.exited && status.code == 0;
}

// xmllint's verdicts on many files of `folder` at once: a process per file would make the
// variant test take minutes. A file failed when a "<path>:<line>: parser error" line names it.
// That reading is exact only for documents without a DTD (with one, libxml2 also prints some
// errors it does not fail on), which is why the variant test confirms every disagreement with
// a run of its own.
std::vector<bool> XmllintAcceptsAll(const std::string& folder,
                                    const std::vector<std::string>& names) {
  std::vector<bool> accepted(names.size(), true);
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < names.size(); ++i) index[folder + "/" + names[i]] = i;
  const std::string errors = folder + "/xmllint.errors";
  constexpr size_t kFilesPerRun = 1500;  // keeps the command line short
  for (size_t first = 0; first < names.size(); first += kFilesPerRun) {
    std::vector<std::string> argv = {"xmllint", "--noout", "--nonet"};
    for (size_t i = first; i < names.size() && i < first + kFilesPerRun; ++i) {
      argv.push_back(folder + "/" + names[i]);
    }
    os::ChildProcess::Start(argv, {}, {.stdout_file = "/dev/null", .stderr_file = errors}).Wait();
    for (const std::string& line : testkit::Lines(os::ReadFile(errors), "\n")) {
      const size_t colon = line.find(':');
      if (colon == std::string::npos || line.find(": parser error") == std::string::npos) continue;
      if (auto found = index.find(line.substr(0, colon)); found != index.end()) {
        accepted[found->second] = false;
      }
    }
  }
  return accepted;
}
#endif

TEST(XmlWellFormed, CasesAgreeWithXmllintSaveTheDeliberateDifferences) {
  TempDir dir;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(std::string(c.id) + " " + c.what + ": " + Printable(c.bytes));
    std::string path = dir.File(std::string(c.id) + ".xml");
    os::WriteFile(path, c.bytes);
    xml::XmlDocument document;
    bool loaded = document.Load(path);
    EXPECT_EQ(loaded, c.accept) << document.LoadError();
#ifndef _WIN32
    bool expected_by_xmllint = c.difference != nullptr ? !c.accept : c.accept;
    EXPECT_EQ(XmllintAccepts(path), expected_by_xmllint)
        << (c.difference != nullptr ? c.difference : "xmllint should agree");
#endif
    if (!loaded) {
      EXPECT_FALSE(document.DocumentElement());
      EXPECT_FALSE(document.LoadError().empty());
    } else {
      EXPECT_TRUE(document.DocumentElement());
      EXPECT_EQ(document.LoadError(), "");
    }
  }
}

#ifndef _WIN32
// Good documents, cut, garbled and extended at every byte. Each variant goes through both
// parsers; what they disagree on is a fault in one of them (or a deliberate difference).
class XmlVariants : public ::testing::Test {
 protected:
  // The deliberate differences that a change of one byte can make in these documents: a
  // version without digits after "1.", and UTF-16 that has lost its byte-order mark.
  static bool DeliberatelyRefused(const std::string& variant) {
    return variant.find("version=\"1.\"") != std::string::npos ||
           variant.find("version='1.'") != std::string::npos || variant.starts_with("<\0"s) ||
           variant.starts_with("\0<"s);
  }

  const std::vector<std::string> variants_ = xml_cases::Variants();
};

TEST_F(XmlVariants, AgreeWithXmllint) {
  TempDir dir;
  std::vector<std::string> names;
  for (size_t i = 0; i < variants_.size(); ++i) {
    names.push_back("v" + std::to_string(i) + ".xml");
    os::WriteFile(dir.File(names.back()), variants_[i]);
  }
  std::vector<bool> xmllint = XmllintAcceptsAll(dir.path().string(), names);

  int disagreements = 0;
  size_t accepted = 0;
  for (size_t i = 0; i < variants_.size(); ++i) {
    std::string path = dir.File(names[i]);
    xml::XmlDocument document;
    bool ours = document.Load(path);
    accepted += ours;
    // The batch reading is checked against runs of their own now and then, and whenever the
    // verdicts differ.
    bool theirs = xmllint[i];
    if (i % 97 == 0 || ours != theirs) {
      bool alone = XmllintAccepts(path);
      EXPECT_EQ(alone, theirs) << "batch reading of xmllint's output is wrong for "
                               << Printable(variants_[i]);
      theirs = alone;
    }
    if (ours != theirs && !(theirs && !ours && DeliberatelyRefused(variants_[i]))) {
      if (++disagreements <= 10) {
        ADD_FAILURE() << "variant " << i << ": " << Printable(variants_[i])
                      << "\n  this loader: " << (ours ? "accepts" : document.LoadError())
                      << "\n  xmllint: " << (theirs ? "accepts" : "refuses");
      }
    }
  }
  EXPECT_EQ(disagreements, 0) << "of " << variants_.size() << " variants";
  // The variants must exercise both verdicts, or the comparison says little.
  EXPECT_GT(accepted, variants_.size() / 10);
  EXPECT_LT(accepted, variants_.size() - variants_.size() / 10);
}
#endif

}  // namespace
