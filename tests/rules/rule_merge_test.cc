// The merge of an update's rules into the shared document (rules::MergeRules) against a real
// folder store in a temp folder. Where a test must see what the merge costs the shared document,
// the same folder store is reached through a wrapper that records each call
// (testkit/recorded_store.h).
#include "rules/rule_merge.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "machine/settings.h"
#include "os/file_system.h"
#include "os/path.h"
#include "rules/report_rule.h"
#include "rules/rule_document.h"
#include "rules/shared_document.h"
#include "store/directory_store.h"
#include "testkit/message_of.h"
#include "testkit/recorded_store.h"
#include "testkit/rule_operations.h"
#include "testkit/stored_document.h"
#include "testkit/temp_dir.h"
#include "xml/document.h"

namespace rules {

// A change of an attribute as a check shows it, for the failures' messages.
void PrintTo(const AttributeChange& change, std::ostream* out) {
  *out << change.name << ": " << change.before.value_or("(none)") << " -> "
       << change.after.value_or("(none)");
}

}  // namespace rules

namespace {

using rules::kLockFileName;
using rules::kSharedDocumentFileName;
using rules::ReportRule;
using testkit::ForEachStoredChild;
using testkit::MessageOf;
using testkit::RuleDocumentText;
using testkit::Summary;
using testkit::TempDir;
using Strings = std::vector<std::string>;

// The records of `rules`, rule elements as an update file holds them, in their order.
rules::RuleList RulesOf(const std::string& rules) {
  xml::XmlDocument document;
  EXPECT_TRUE(document.LoadXml(RuleDocumentText(rules))) << document.LoadError();
  rules::RuleList records;
  for (pugi::xml_node element : document.DocumentElement().children("rule")) {
    records.push_back(testkit::RuleOf(element));
  }
  return records;
}

// Each change as "<kind> <rule id>".
Strings Kinds(const std::vector<rules::RuleChange>& changes) {
  Strings kinds;
  for (const rules::RuleChange& change : changes) {
    kinds.push_back(std::string(1, change.kind) + " " + change.rule_id);
  }
  return kinds;
}

// The numbers of rules handled that a merge reports, rule by rule, when `handled` are done.
std::vector<std::size_t> HandledUpTo(std::size_t handled) {
  std::vector<std::size_t> numbers;
  for (std::size_t number = 1; number <= handled; ++number) numbers.push_back(number);
  return numbers;
}

class RuleMergeTest : public ::testing::Test {
 protected:
  // The update's rules, from rule elements as an update file holds them.
  void SetUpdate(const std::string& rules) { update_ = RulesOf(rules); }
  void WriteStored(const std::string& rules) { WriteStoredText(RuleDocumentText(rules)); }
  void WriteStoredText(const std::string& text) {
    store_.WriteSharedFile(kSharedDocumentFileName, text);
  }
  std::string StoredText() { return store_.ReadSharedFile(kSharedDocumentFileName); }

  // Merges the update's rules into the store.
  rules::MergeReport Merge(const std::string& practice_code = "P1") {
    return rules::MergeRules(*merged_store_, lock_, update_, practice_code, RuleDone());
  }
  // The check, on the shared document as read without the lock, as a run with /C reads it.
  rules::MergeReport Check(const std::string& practice_code = "P1") {
    rules::RuleDocument document = rules::ReadSharedDocument(*merged_store_);
    return rules::MergeRulesInMemory(document, update_, practice_code, RuleDone());
  }
  // Records each rule done in handled_, then runs on_rule_done_, when set.
  std::function<void(std::size_t)> RuleDone() {
    return [this](std::size_t handled) {
      handled_.push_back(handled);
      if (on_rule_done_) on_rule_done_();
    };
  }

  // The root's children as stored, by Summary. Nothing stored yet reads as no children.
  Strings StoredRules() {
    Strings rules;
    ForEachStoredChild(StoredText(),
                       [&](pugi::xml_node child) { rules.push_back(Summary(child)); });
    return rules;
  }

  TempDir dir_;
  const std::string folder_ = dir_.File("shared");
  store::DirectoryStore store_{folder_};
  store::Store* merged_store_ = &store_;  // the store that Merge merges into
  const rules::LockSettings lock_ = testkit::DefaultLock();
  rules::RuleList update_;
  std::vector<std::size_t> handled_;
  std::function<void()> on_rule_done_;
};

TEST_F(RuleMergeTest, EachRuleIsAddedReplacedOrRemovedByItsKey) {
  struct Case {
    const char* name;
    const char* stored;
    const char* update;
    int runs;
    Strings expected;
  };
  const Case cases[] = {
      // Retargeting: every practice code but NIMBEX becomes the one being installed.
      {"another practice code moves to this practice",
       "",
       R"(<rule ruleId="A" practiceCode="X9" provider="new" permission="4"/>)",
       1,
       {"P1/A new 4"}},
      {"an empty or missing practice code moves too",
       "",
       R"(<rule ruleId="A" practiceCode="" provider="empty"/><rule ruleId="B" provider="none"/>)",
       1,
       {"P1/A empty 0", "P1/B none 0"}},
      {"NIMBEX in any letter case keeps its code as written",
       "",
       R"(<rule ruleId="A" practiceCode="NIMBEX" provider="upper"/>
          <rule ruleId="B" practiceCode="nimBex" provider="mixed"/>)",
       1,
       {"NIMBEX/A upper 0", "nimBex/B mixed 0"}},
      {"only ASCII letters are upper-cased, and the code must match whole",
       "",
       R"(<rule ruleId="A" practiceCode="nımbex" provider="dotless i"/>
          <rule ruleId="B" practiceCode="NIMBEX " provider="blank"/>)",
       1,
       {"P1/A dotless i 0", "P1/B blank 0"}},
      // Lookup, then add or replace.
      {"a new rule goes after all stored ones",
       R"(<rule ruleId="A" practiceCode="P1" provider="a" permission="1"/>
          <rule ruleId="B" practiceCode="P2" provider="b" permission="2"/>)",
       R"(<rule ruleId="B" practiceCode="P1" provider="new"/>)",
       1,
       {"P1/A a 1", "P2/B b 2", "P1/B new 0"}},
      {"a stored rule is replaced in its place and keeps its permission",
       R"(<rule ruleId="A" practiceCode="P1" provider="a" permission="1"/>
          <rule ruleId="B" practiceCode="P1" provider="b" permission="5"/>
          <rule ruleId="C" practiceCode="P1" provider="c" permission="3"/>)",
       R"(<rule ruleId="B" practiceCode="P7" provider="new" permission="9"/>)",
       1,
       {"P1/A a 1", "P1/B new 5", "P1/C c 3"}},
      {"a NIMBEX rule replaces the stored NIMBEX rule",
       R"(<rule ruleId="A" practiceCode="NIMBEX" provider="old" permission="5"/>)",
       R"(<rule ruleId="A" practiceCode="NIMBEX" provider="new" permission="9"/>)",
       1,
       {"NIMBEX/A new 5"}},
      {"the key is compared letter case included",
       R"(<rule ruleId="A" practiceCode="p1" provider="lower" permission="5"/>)",
       R"(<rule ruleId="A" practiceCode="P1" provider="new"/>)",
       1,
       {"p1/A lower 5", "P1/A new 0"}},
      // Removal.
      {"DELETE in any letter case removes the stored rule",
       R"(<rule ruleId="A" practiceCode="P1" provider="a"/>
          <rule ruleId="B" practiceCode="P1" provider="b"/>
          <rule ruleId="C" practiceCode="P1" provider="c"/>)",
       R"(<rule ruleId="A" provider="DELETE"/><rule ruleId="C" provider="Delete"/>)",
       1,
       {"P1/B b "}},
      // A removal whose key is not stored changes nothing, so an update gives the same document
      // however often it runs.
      {"a removal of a key not stored changes nothing",
       R"(<rule ruleId="A" practiceCode="P1" provider="a"/>)",
       R"(<rule ruleId="B" provider="delete" permission="2"/>)",
       1,
       {"P1/A a "}},
      {"merged again, still nothing",
       R"(<rule ruleId="A" practiceCode="P1" provider="a"/>)",
       R"(<rule ruleId="B" provider="delete" permission="2"/>)",
       2,
       {"P1/A a "}},
      {"a stored rule removed, then merged again and again: removed once",
       R"(<rule ruleId="A" practiceCode="P1" provider="a"/>
          <rule ruleId="B" practiceCode="P1" provider="b"/>)",
       R"(<rule ruleId="B" provider="DELETE"/>)",
       3,
       {"P1/A a "}},
      // Rules of one update with one key: each sees what the one before stored.
      {"the second rule of a key replaces the first",
       "",
       R"(<rule ruleId="A" provider="first" permission="3"/>
          <rule ruleId="A" provider="second" permission="7"/>)",
       1,
       {"P1/A second 3"}},
      {"a removal after an addition of its key removes it",
       "",
       R"(<rule ruleId="A" provider="first"/><rule ruleId="A" provider="DELETE"/>)",
       1,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteStored(c.stored);
    SetUpdate(c.update);
    for (int run = 0; run < c.runs; ++run) Merge();
    EXPECT_EQ(StoredRules(), c.expected);
    EXPECT_EQ(store_.ReadSharedFile(kLockFileName), "");
  }
}

// What a merge did, counted and listed: a replacement whose stored rule held exactly what
// replaces it (and nothing else) is also unchanged, and no change. A check says the same.
TEST_F(RuleMergeTest, ReportsWhatItAddedReplacedAndRemoved) {
  const std::string same =
      R"(ruleId="S" practiceCode="P1" project="" reportName="" reportId="" provider="p" )"
      R"(friendlyFileName="" fileName="" preprocessor="" specialProcessing="" removeSource="" )"
      R"(targetKey="" targetURL="" publicKey="" permission="4")";
  WriteStored(R"(<rule ruleId="A" practiceCode="P1" provider="old"/>
                 <rule ruleId="B" practiceCode="P1"/>
                 <rule )" +
              same + R"(/>
                 <rule )" +
              same.substr(0, same.find("S\"")) + R"(T" )" + same.substr(same.find("practiceCode")) +
              R"( extra="x"/>)");
  SetUpdate(R"(<rule ruleId="A" provider="new"/><rule ruleId="B" provider="DELETE"/>
                 <rule ruleId="S" provider="p" permission="9"/>
                 <rule ruleId="T" provider="p" permission="9"/>
                 <rule ruleId="N"/><rule ruleId="N" provider="again"/>)");
  const std::string stored = StoredText();
  const Strings changes = {"~ A", "- B", "~ T", "+ N", "~ N"};
  const rules::MergeCounts counts = {
      .added = 1, .replaced = 4, .unchanged = 1, .removed = 1, .absent = 0};

  // A check works it all out and changes nothing: no lock, no write.
  const rules::MergeReport checked = Check("P1");
  EXPECT_EQ(checked.counts, counts);
  EXPECT_EQ(Kinds(checked.changes), changes);
  EXPECT_EQ(StoredText(), stored);
  EXPECT_FALSE(std::filesystem::exists(os::JoinPath(folder_, kLockFileName)));

  // T differs from what replaces it only by the attribute that goes.
  EXPECT_EQ(checked.changes[2].attributes,
            (std::vector<rules::AttributeChange>{{"extra", "x", std::nullopt}}));

  // A run does the same and lists nothing: it shows only the counts.
  const rules::MergeReport merged = Merge();
  EXPECT_EQ(merged.counts, counts);
  EXPECT_TRUE(merged.changes.empty());
  EXPECT_NE(StoredText(), stored);
}

// A replacement's change lists what changes, attribute by attribute, in the order they are
// written, then what goes; the permission is kept, so it never changes, unless it was missing.
TEST_F(RuleMergeTest, AReplacementSaysWhichAttributesChange) {
  WriteStored(R"(<rule ruleId="A" practiceCode="P1" project="Lab" reportName="Old name" )"
              R"(reportId="R" provider="p" friendlyFileName="" fileName="a.rpt" )"
              R"(preprocessor="" specialProcessing="" removeSource="" targetKey="" )"
              R"(targetURL="" publicKey="" permission="05" note="kept?"/>
                 <rule ruleId="B" practiceCode="P1" reportName="Two" provider="p"/>)");
  SetUpdate(R"(<rule ruleId="A" project="Lab" reportName="New name" reportId="R" )"
            R"(provider="p" fileName="b.rpt" permission="9"/>
                 <rule ruleId="B" reportName="Two" provider="DELETE"/>)");
  const rules::MergeReport merged = Check("P1");
  ASSERT_EQ(merged.changes.size(), 2u);
  EXPECT_EQ(merged.changes[0].attributes,
            (std::vector<rules::AttributeChange>{{"reportName", "Old name", "New name"},
                                                 {"fileName", "a.rpt", "b.rpt"},
                                                 {"note", "kept?", std::nullopt}}));
  // A removal names the stored rule's report.
  EXPECT_EQ(merged.changes[1].report_name, "Two");
  Merge();
  EXPECT_EQ(StoredRules(), (Strings{"P1/A p 5"}));
}

TEST_F(RuleMergeTest, ReplacementTakesEveryAttributeButPermissionFromTheUpdate) {
  WriteStored(R"(<rule ruleId="A" practiceCode="P1" provider="a"/>
                 <rule ruleId="B" practiceCode="P1" provider="old" permission="5" extra="x"
                       reportName="old name" publicKey="old key"><child/>text</rule>
                 <rule ruleId="C" practiceCode="P1" provider="c"/>)");
  const ReportRule update = {.rule_id = "B",
                             .practice_code = "X",
                             .project = "Lab",
                             .report_id = "R-1",
                             .report_name = "Lab results",
                             .provider = "ReportServer",
                             .friendly_file_name = "Lab results.pdf",
                             .file_name = "lab.rpt",
                             .preprocessor = "CsvExport",
                             .special_processing = "1",
                             .remove_source = "True",
                             .target_key = "INBOX",
                             .target_url = "https://reports.example.net/in?a=1&b=2",
                             .public_key = "",
                             .permission = 9};
  update_ = {update};

  Merge();

  EXPECT_EQ(StoredRules(), (Strings{"P1/A a ", "P1/B ReportServer 5", "P1/C c "}));
  xml::XmlDocument stored;
  ASSERT_TRUE(stored.LoadXml(StoredText()));
  pugi::xml_node replaced = stored.DocumentElement().child("rule").next_sibling("rule");
  ReportRule expected = update;
  expected.practice_code = "P1";
  expected.permission = 5;
  EXPECT_EQ(testkit::RuleOf(replaced), expected);
  EXPECT_EQ(std::distance(replaced.attributes_begin(), replaced.attributes_end()), 15);
  EXPECT_FALSE(replaced.first_child());
}

TEST_F(RuleMergeTest, FailureStopsTheMergeAtThatRuleAndKeepsWhatWasMerged) {
  const std::string duplicate = R"(<rule ruleId="D" practiceCode="P1" provider="1"/>
                                   <rule ruleId="D" practiceCode="P1" provider="2"/>)";
  const std::string bad_permission =
      R"(<rule ruleId="C" practiceCode="P1" provider="c" permission="x"/>)";
  struct Case {
    const char* name;
    std::string stored;
    const char* update;
    std::string error;
    Strings expected;
    int handled;  // rules merged before the failing one
  };
  const Case cases[] = {
      // Never a further element for a key that is stored.
      {"a key stored twice",
       duplicate,
       R"(<rule ruleId="N1" provider="n"/><rule ruleId="D" provider="d"/>
          <rule ruleId="N2" provider="n"/>)",
       "More than one rule found: practiceCode \"P1\", ruleId \"D\"",
       {"P1/D 1 ", "P1/D 2 ", "P1/N1 n 0"},
       1},
      {"a key stored twice, to be removed",
       duplicate,
       R"(<rule ruleId="D" provider="DELETE"/>)",
       "More than one rule found: practiceCode \"P1\", ruleId \"D\"",
       {"P1/D 1 ", "P1/D 2 "},
       0},
      // The stored rule is read whole before anything is done with it.
      {"a stored permission that is no number",
       bad_permission,
       R"(<rule ruleId="A" provider="a"/><rule ruleId="B" provider="b"/>
          <rule ruleId="C" provider="c" permission="1"/><rule ruleId="E" provider="e"/>)",
       "'x' is not a valid integer value: the permission of the rule with ruleId \"C\" and "
       "practiceCode \"P1\"",
       {"P1/C c x", "P1/A a 0", "P1/B b 0"},
       2},
      {"a stored permission that is no number, to be removed",
       bad_permission,
       R"(<rule ruleId="C" provider="delete"/>)",
       "'x' is not a valid integer value: the permission of the rule with ruleId \"C\" and "
       "practiceCode \"P1\"",
       {"P1/C c x"},
       0},
      // Found at any depth, but only a child of the root can be changed.
      {"a stored rule below another element",
       R"(<group><rule ruleId="A" practiceCode="P1" provider="a"/></group>)",
       R"(<rule ruleId="A" provider="new"/>)",
       "The node to be replaced is not a child of this node: the rule sits below <group>, not "
       "directly below <ReportEvents>",
       {"group"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteStored(c.stored);
    SetUpdate(c.update);
    handled_.clear();
    EXPECT_EQ(MessageOf<base::Exception>([&] { Merge(); }), c.error);
    EXPECT_EQ(StoredRules(), c.expected);
    EXPECT_EQ(store_.ReadSharedFile(kLockFileName), "");
    EXPECT_EQ(handled_, HandledUpTo(c.handled));
  }
}

TEST_F(RuleMergeTest, StoredTextThatDoesNotParseIsLeftAsItIs) {
  WriteStoredText("not xml");
  SetUpdate(R"(<rule ruleId="A" provider="a"/>)");
  EXPECT_EQ(MessageOf<base::Exception>([&] { Merge(); }),
            "The rule document has no root element: reportEvents.xml does not parse: There is "
            "text outside the root element (line 1, column 1).");
  EXPECT_EQ(StoredText(), "not xml");
  EXPECT_EQ(store_.ReadSharedFile(kLockFileName), "");
}

// The lock is checked in one step with the write: a lock that is no longer this installer's
// when the merge is done gets nothing written, and stays with whoever has it.
TEST_F(RuleMergeTest, ALockLostBeforeTheSaveGetsNothingWritten) {
  const std::string holder = machine::LockHolderName();
  struct Case {
    const char* name;
    std::function<void()> meanwhile;  // runs while the merge holds the lock
    std::string error;
    std::string lock_after;
  };
  const Case cases[] = {
      {"taken over by an installer that keeps no sign of life",
       [&] { store_.WriteSharedFile(kLockFileName, "OTHER-PC"); },
       "The lock on the shared rule document was taken over by OTHER-PC; nothing was saved",
       "OTHER-PC"},
      {"emptied by another installer's unlock", [&] { store_.WriteSharedFile(kLockFileName, ""); },
       "The lock on the shared rule document was lost; nothing was saved", ""},
#ifndef _WIN32
      // POSIX only: Windows deletes a file that its holder keeps open only once it is closed
      // (and Wine cannot rename another over it meanwhile), so the sign of life cannot be
      // replaced under its holder there.
      {"its sign of life replaced",
       [&] {
         const std::string live = os::JoinPath(folder_, ".reportEvents.lck.live");
         std::filesystem::remove(live);
         os::WriteFile(live, "");
       },
       "The lock on the shared rule document was lost; nothing was saved", holder},
#endif
  };
  const std::string stored =
      RuleDocumentText(R"(<rule ruleId="A" practiceCode="P1" provider="a"/>)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteStoredText(stored);
    SetUpdate(R"(<rule ruleId="A" provider="new"/><rule ruleId="B" provider="new"/>)");
    bool done = false;
    on_rule_done_ = [&] {
      if (!std::exchange(done, true)) c.meanwhile();
    };
    EXPECT_EQ(MessageOf<rules::ESharedLockError>([&] { Merge(); }), c.error);
    EXPECT_EQ(StoredText(), stored);
    EXPECT_EQ(store_.ReadSharedFile(kLockFileName), c.lock_after);
    store_.WriteSharedFile(kLockFileName, "");
  }
}

// The folder store keeps bytes: a stored document in another encoding is read as its byte-order
// mark or declaration says, and written back as UTF-8.
TEST_F(RuleMergeTest, StoredDocumentsInOtherEncodingsAreReadAsTheySayAndWrittenAsUtf8) {
  using namespace std::string_literals;
  const std::string rules = "<rule ruleId=\"A\" practiceCode=\"P1\" reportName=\"Caf\xE9\"/>";
  auto utf16 = [](const std::string& ascii, bool little_endian) {
    std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    for (char ch : ascii) {
      std::string unit = ch == '\xE9' ? "\xE9\x00"s : std::string{ch, '\0'};
      if (!little_endian) std::swap(unit[0], unit[1]);
      out += unit;
    }
    return out;
  };
  const std::string body = "<ReportEvents>" + rules + "</ReportEvents>";
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // "" when the merge succeeds
  };
  const Case cases[] = {
      {"UTF-16LE with its mark", utf16(body, true), ""},
      {"UTF-16BE with its mark", utf16(body, false), ""},
      {"UTF-8 with its mark",
       "\xEF\xBB\xBF<ReportEvents><rule ruleId=\"A\" practiceCode=\"P1\" "
       "reportName=\"Caf\xC3\xA9\"/></ReportEvents>",
       ""},
      {"declared ISO-8859-1", R"(<?xml version="1.0" encoding="ISO-8859-1"?>)" + body, ""},
      {"declared windows-1252", R"(<?xml version="1.0" encoding="windows-1252"?>)" + body, ""},
      {"a UTF-8 mark that contradicts the declaration",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body,
       "The rule document has no root element: reportEvents.xml does not parse: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteStoredText(c.bytes);
    SetUpdate(R"(<rule ruleId="B" provider="new"/>)");
    if (!c.error.empty()) {
      EXPECT_TRUE(MessageOf<base::Exception>([&] { Merge(); }).starts_with(c.error));
      EXPECT_EQ(StoredText(), c.bytes);
      continue;
    }
    Merge();
    const std::string text = StoredText();
    // A UTF-8 byte-order mark stays, as every byte the merge does not change does.
    EXPECT_EQ(text.starts_with("\xEF\xBB\xBF"), c.bytes.starts_with("\xEF\xBB\xBF"));
    EXPECT_NE(text.find("reportName=\"Caf\xC3\xA9\""), std::string::npos) << text;
    EXPECT_EQ(text.find("ISO-8859-1"), std::string::npos) << text;
    EXPECT_EQ(StoredRules(), (Strings{"P1/A  ", "P1/B new 0"}));
  }
}

// Stored documents that someone else made hostile: a merge into them keeps every rule, and the
// document it writes stays within a small factor of what was stored.
TEST_F(RuleMergeTest, HostileStoredDocumentsStayTheirSize) {
  std::string deep = R"(<rule ruleId="D" practiceCode="P1">)";
  for (int i = 0; i < 20000; ++i) deep += "<e>";
  for (int i = 0; i < 20000; ++i) deep += "</e>";
  deep += "</rule>";
  std::string many = R"(<rule ruleId="M" practiceCode="P1")";
  for (int i = 0; i < 10000; ++i) many += " a" + std::to_string(i) + "=\"v\"";
  many += "/>";
  const std::string huge =
      R"(<rule ruleId="H" practiceCode="P1" publicKey=")" + std::string(1 << 20, 'K') + "\"/>";
  const struct {
    const char* name;
    std::string rules;
  } cases[] = {{"nested 20,000 deep", deep}, {"10,000 attributes", many}, {"a 1 MB value", huge}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteStored(c.rules);
    const size_t stored = StoredText().size();
    SetUpdate(R"(<rule ruleId="N" provider="new"/>)");
    Merge();
    EXPECT_LT(StoredText().size(), stored + 1000);
    EXPECT_EQ(StoredRules().size(), 2u);
    EXPECT_EQ(store_.ReadSharedFile(kLockFileName), "");
  }
}

// The shared document's side of the merge, seen through the recording store.
class RuleMergeCostTest : public RuleMergeTest {
 protected:
  RuleMergeCostTest() { merged_store_ = &recorded_; }

  Strings calls_;
  testkit::RecordedStore recorded_{folder_, calls_};
};

// A merge is one transaction: one take of the lock, one read and one write of the document, one
// release, whatever the number of rules, also when it fails part way; a merge of no rules is none.
TEST_F(RuleMergeCostTest, AMergeIsOneLockedReadAndWriteOfTheDocument) {
  const Strings transaction = {"take reportEvents.lck", "read reportEvents.xml",
                               "write reportEvents.xml under reportEvents.lck",
                               "release reportEvents.lck"};
  struct Case {
    const char* name;
    std::string update;
    bool fails;
    Strings calls;
  };
  std::string many;
  for (int i = 0; i < 300; ++i) many += "<rule ruleId=\"N" + std::to_string(i) + "\"/>";
  const Case cases[] = {
      {"replace, remove and add",
       R"(<rule ruleId="A" provider="replace"/><rule ruleId="B" provider="DELETE"/>
          <rule ruleId="C" provider="add"/>)",
       false, transaction},
      {"300 rules", many, false, transaction},
      {"a failure at the third rule: the first two are written",
       R"(<rule ruleId="N1"/><rule ruleId="N2"/><rule ruleId="D"/><rule ruleId="N3"/>)", true,
       transaction},
      {"a failure at the first rule: nothing to write",
       R"(<rule ruleId="D"/><rule ruleId="N1"/>)",
       true,
       {"take reportEvents.lck", "read reportEvents.xml", "release reportEvents.lck"}},
      {"no rules: the document is neither locked nor read", "", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteStored(R"(<rule ruleId="A" practiceCode="P1"/><rule ruleId="B" practiceCode="P1"/>
                   <rule ruleId="D" practiceCode="P1"/><rule ruleId="D" practiceCode="P1"/>)");
    SetUpdate(c.update);
    calls_.clear();
    if (c.fails) {
      EXPECT_EQ(MessageOf<base::Exception>([&] { Merge(); }),
                "More than one rule found: practiceCode \"P1\", ruleId \"D\"");
    } else {
      Merge();
    }
    EXPECT_EQ(calls_, c.calls);
  }
}

// An update merged a second time finds every rule as it left it, and removals already done: the
// document is not written at all, so its bytes, its file and its time stay as they were.
TEST_F(RuleMergeCostTest, ASecondRunOfTheSameUpdateWritesNothing) {
  WriteStored(R"(<rule ruleId="A" practiceCode="P1" provider="a"/>
                 <rule ruleId="B" practiceCode="P1" provider="b"/>)");
  SetUpdate(R"(<rule ruleId="A" provider="new"/><rule ruleId="B" provider="DELETE"/>
                 <rule ruleId="N" provider="added"/><rule ruleId="X" provider="DELETE"/>)");
  Merge();
  const std::string document = os::JoinPath(folder_, kSharedDocumentFileName);
  const std::string written = StoredText();
  const std::filesystem::file_time_type written_at = std::filesystem::last_write_time(document);
#ifndef _WIN32
  // POSIX only: the file's identity, its inode.
  struct stat before;
  ASSERT_EQ(::stat(document.c_str(), &before), 0);
#endif
  calls_.clear();

  const rules::MergeReport again = Merge();

  EXPECT_EQ(
      again.counts,
      (rules::MergeCounts{.added = 0, .replaced = 2, .unchanged = 2, .removed = 2, .absent = 2}));
  EXPECT_TRUE(again.changes.empty());
  EXPECT_EQ(calls_, (Strings{"take reportEvents.lck", "read reportEvents.xml",
                             "release reportEvents.lck"}));
  EXPECT_EQ(std::filesystem::last_write_time(document), written_at);
#ifndef _WIN32
  struct stat after;
  ASSERT_EQ(::stat(document.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
#endif
  EXPECT_EQ(StoredText(), written);
}

}  // namespace
