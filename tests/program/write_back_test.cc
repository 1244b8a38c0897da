// What a run writes back to the stored document, seen byte for byte: the rules that the update
// adds, replaces or removes change, and nothing else does, however the document was written.
// And updates that are large or hostile in their attributes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os/file_system.h"
#include "program_machine.h"
#include "rules/shared_document.h"
#include "store/directory_store.h"

namespace {

constexpr char kOnePractice[] = "[Practice1]\nPractice_Code=A\n";

// The update of every case: R2 is replaced (or added where it is not stored), R3 removed, R9
// added.
constexpr char kUpdate[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ReportEvents>\n"
    "\t<rule ruleId=\"R2\" practiceCode=\"X\" reportName=\"two &amp; more\" provider=\"new\"/>\n"
    "\t<rule ruleId=\"R3\" practiceCode=\"X\" provider=\"DELETE\"/>\n"
    "\t<rule ruleId=\"R9\" practiceCode=\"X\" provider=\"p9\"/>\n"
    "</ReportEvents>\n";

// A rule element as the program writes it.
std::string Written(const std::string& id, const std::string& report_name,
                    const std::string& provider, int permission) {
  return "<rule ruleId=\"" + id + "\" practiceCode=\"A\" project=\"\" reportName=\"" + report_name +
         "\" reportId=\"\" provider=\"" + provider +
         "\" friendlyFileName=\"\" fileName=\"\" preprocessor=\"\" specialProcessing=\"\" "
         "removeSource=\"\" targetKey=\"\" targetURL=\"\" publicKey=\"\" permission=\"" +
         std::to_string(permission) + "\" />";
}

TEST(WriteBack, OnlyTheRulesThatChangeAreWrittenAnew) {
  const std::string r2 = Written("R2", "two &amp; more", "new", 5);  // keeps the stored permission
  const std::string r2_added = Written("R2", "two &amp; more", "new", 0);
  const std::string r9 = Written("R9", "", "p9", 0);
  const std::string decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  // Written by hand: single quotes, spaces and tabs inside tags, comments and a processing
  // instruction between rules, a group that nests a rule, character references, CR LF.
  const std::string head =
      "<?xml version='1.0' encoding='utf-8' ?>\r\n<!-- shared rules -->\r\n"
      "<ReportEvents  version='2' >\r\n";
  const std::string r1 =
      "\t<rule ruleId='R1'   practiceCode='A'\tprovider='p&#9;1 &#x41;' permission='3' />";
  const std::string note = "\r\n\t<!-- between -->\r\n\t<?tool keep?>";
  const std::string stored_r2 =
      "\r\n\t<rule ruleId='R2' practiceCode='A' permission='5'><note>old</note></rule>";
  const std::string group =
      "\r\n\t<group name=\"g\">\r\n\t\t<rule ruleId='G1' practiceCode='A' />\r\n\t</group>";
  const std::string stored_r3 = "\r\n\t<rule\r\n\t\truleId=\"R3\"\r\n\t\tpracticeCode=\"A\"/>";
  const std::string tail = "\r\n</ReportEvents>\r\n<!-- end -->\r\n";

  struct Case {
    const char* name;
    std::string stored;  // empty: none is stored yet
    std::string written;
  };
  const Case cases[] = {
      {"written by hand, the removed rule last",
       head + r1 + note + stored_r2 + group + stored_r3 + tail,
       head + r1 + note + "\r\n\t" + r2 + group + "\r\n\t" + r9 + tail},
      {"written by hand, the removed rule in the middle",
       head + r1 + stored_r3 + note + stored_r2 + group + tail,
       head + r1 + note + "\r\n\t" + r2 + group + "\r\n\t" + r9 + tail},
      {"as this program writes documents",
       decl + "<ReportEvents>\n\t" + Written("R1", "", "p", 1) + "\n\t" +
           Written("R3", "", "p", 0) + "\n\t" + Written("R2", "two", "old", 5) +
           "\n</ReportEvents>\n",
       decl + "<ReportEvents>\n\t" + Written("R1", "", "p", 1) + "\n\t" + r2 + "\n\t" + r9 +
           "\n</ReportEvents>\n"},
      {"nothing stored yet", "",
       decl + "<ReportEvents>\n\t" + r2_added + "\n\t" + r9 + "\n</ReportEvents>\n"},
      {"a root without rules, written <ReportEvents/>", "<ReportEvents/>",
       "<ReportEvents>\n\t" + r2_added + "\n\t" + r9 + "\n</ReportEvents>"},
      {"a root without rules, with start and end tag", "<ReportEvents>\r\n</ReportEvents>\r\n",
       "<ReportEvents>\r\n\t" + r2_added + "\r\n\t" + r9 + "\r\n</ReportEvents>\r\n"},
      // An added rule is indented as the last stored rule, not as what comes after it.
      {"a group indented otherwise after the last rule",
       head + r1 + "\r\n      <group name='g'/>" + tail,
       head + r1 + "\r\n      <group name='g'/>\r\n\t" + r2_added + "\r\n\t" + r9 + tail},
      {"a comment before the last rule on its line", head + "\t<!-- c -->" + r1.substr(1) + tail,
       head + "\t<!-- c -->" + r1.substr(1) + "\r\n\t" + r2_added + "\r\n\t" + r9 + tail},
      {"CR line ends", "<?xml version='1.0'?>\r<ReportEvents/>\r",
       "<?xml version='1.0'?>\r<ReportEvents>\r\t" + r2_added + "\r\t" + r9 +
           "\r</ReportEvents>\r"},
      {"CR line ends, a rule stored", "<ReportEvents>\r  " + r1.substr(1) + "</ReportEvents>",
       "<ReportEvents>\r  " + r1.substr(1) + "\r  " + r2_added + "\r  " + r9 + "\r</ReportEvents>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    machine.WriteClientIni(kOnePractice);
    machine.WriteUpdate(kUpdate);
    store::DirectoryStore store(machine.Expand("$DIR/shared"));
    if (!c.stored.empty()) store.WriteSharedFile(rules::kSharedDocumentFileName, c.stored);

    Machine::Result result = machine.Run({"$UPDATE", "/S"});

    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_EQ(store.ReadSharedFile(rules::kSharedDocumentFileName), c.written);
  }
}

// Another run of the same update changes nothing, so it writes nothing: the document keeps its
// bytes (and its time of change).
TEST(WriteBack, ARunThatChangesNothingLeavesTheDocumentAlone) {
  Machine machine;
  machine.WriteClientIni(kOnePractice);
  machine.WriteUpdate(kUpdate);
  ASSERT_EQ(machine.Run({"$UPDATE", "/S"}).exit_code, 0);
  store::DirectoryStore store(machine.Expand("$DIR/shared"));
  const std::string first = store.ReadSharedFile(rules::kSharedDocumentFileName);
  // Spaced by hand since: a run that changes nothing must not put it back in shape.
  const std::string spaced = first.substr(0, first.size() - 1) + "  \n<!-- by hand -->\n";
  store.WriteSharedFile(rules::kSharedDocumentFileName, spaced);

  Machine::Result again = machine.Run({"$UPDATE", "/S"});

  EXPECT_EQ(again.exit_code, 0) << again.stderr_text;
  EXPECT_EQ(store.ReadSharedFile(rules::kSharedDocumentFileName), spaced);
}

#ifndef _WIN32
// A stored document that is a symbolic link (to a file kept elsewhere, say) stays one: the file
// it points to gets the merge.
// POSIX systems: a symbolic link, which Windows gives only to a privileged user.
TEST(WriteBack, AStoredDocumentThatIsALinkStaysALink) {
  Machine machine;
  machine.WriteClientIni(kOnePractice);
  machine.WriteUpdate(kUpdate);
  const std::string kept = machine.Expand("$DIR/kept/reportEvents.xml");
  const std::string link = machine.Expand("$DIR/shared/reportEvents.xml");
  std::filesystem::create_directories(machine.Expand("$DIR/kept"));
  std::filesystem::create_directories(machine.Expand("$DIR/shared"));
  os::WriteFile(kept, "<ReportEvents>\n\t<rule ruleId='R1' practiceCode='A'/>\n</ReportEvents>\n");
  std::filesystem::create_symlink("../kept/reportEvents.xml", link);

  Machine::Result result = machine.Run({"$UPDATE", "/S"});

  EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), "../kept/reportEvents.xml");
  EXPECT_EQ(os::ReadFile(kept), "<ReportEvents>\n\t<rule ruleId='R1' practiceCode='A'/>\n\t" +
                                    Written("R2", "two &amp; more", "new", 0) + "\n\t" +
                                    Written("R9", "", "p9", 0) + "\n</ReportEvents>\n");
}
#endif  // _WIN32

// A rule of 200,000 attributes is read in linear time; one name twice among them is refused as
// any duplicate attribute is, and the stored document stays as it was.
TEST(WriteBack, ARuleOfVeryManyAttributesIsReadAndADuplicateAmongThemRefused) {
  std::string attributes;
  for (int i = 0; i < 200000; ++i) attributes += " n" + std::to_string(i) + "=\"\"";
  const std::string prefix = "<ReportEvents><rule ruleId=\"R1\" practiceCode=\"X\" provider=\"p\"";
  struct Case {
    const char* name;
    std::string update;
    int exit_code;
    std::string error;  // "" for none
  };
  const Case cases[] = {
      {"distinct names", prefix + attributes + "/></ReportEvents>", 0, ""},
      {"the first name again at the end", prefix + attributes + " n0=\"x\"/></ReportEvents>", 1,
       "Installing practice A failed: Exception (Error refreshing from $UPDATE: The attribute "
       "\"n0\" appears twice in one element (line 1, column " +
           std::to_string(prefix.size() + attributes.size() + 2) + ").)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    machine.WriteClientIni(kOnePractice);
    machine.WriteUpdate(c.update);

    Machine::Result result = machine.Run({"$UPDATE", "/S"});

    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.stderr_text,
              c.error.empty() ? "" : "report-rule-installer: " + machine.Expand(c.error) + "\n");
    EXPECT_EQ(machine.StoredCodes(), c.error.empty() ? Strings{"A"} : Strings{});
  }
}

}  // namespace
