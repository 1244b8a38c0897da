#include "rules/rule_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "os/file_system.h"
#include "rules/owner_list.h"
#include "rules/report_event_update.h"
#include "testkit/message_of.h"
#include "testkit/temp_dir.h"
#include "xml/document.h"

namespace {

namespace fs = std::filesystem;
using rules::TOwnerList;
using rules::TReportEventConfigurationBase;
using rules::TReportEventUpdate;
using rules::TReportRule;
using Strings = std::vector<std::string>;
using testkit::MessageIfAny;
using testkit::TempDir;

// A rule document with a rule of every kind a lookup must tell apart. The provider attribute
// names each rule.
constexpr char kRules[] = R"(<?xml version="1.0" encoding="utf-8"?>
<ReportEvents>
  <rule ruleId="A1" practiceCode="P1" provider="one" permission="1"/>
  <group><rule ruleId="N1" practiceCode="P1" provider="nested"/></group>
  <rule ruleId="A2" practiceCode="P1" provider="two" extra="x"><child/></rule>
  <rule ruleId="" practiceCode="P1" provider="empty id"/>
  <rule practiceCode="P1" provider="no id"/>
  <rule ruleId="Z" provider="no practice"/>
  <rule ruleId="Z" practiceCode="" provider="empty practice"/>
  <rule ruleId="a&quot;b]'c" practiceCode="P[1]'&quot;" provider="quotes"/>
  <rule ruleId="D" practiceCode="P1" provider="dup 1"/>
  <rule ruleId="D" practiceCode="P1" provider="dup 2"/>
  <rule ruleId="A3" practiceCode="P1" provider="three"/>
</ReportEvents>
)";

Strings Providers(const TOwnerList<TReportRule>& list) {
  Strings providers;
  for (size_t i = 0; i < list.Count(); ++i) providers.push_back(list.Item(i).provider);
  return providers;
}

// The update document over a real file in a temp dir.
class UpdateDocumentTest : public ::testing::Test {
 protected:
  UpdateDocumentTest() { update_.DocumentPath = path_.string(); }

  // The root's child elements as stored in the file: a rule by its provider, others by name.
  Strings StoredChildren() {
    xml::XmlDocument stored;
    EXPECT_TRUE(stored.Load(path_.string())) << stored.LoadError();
    Strings children;
    for (pugi::xml_node child : stored.DocumentElement().children()) {
      std::string name = child.name();
      children.push_back(name == "rule" ? child.attribute("provider").value() : name);
    }
    return children;
  }

  TempDir dir_;
  fs::path path_ = dir_.path() / "update.xml";
  TReportEventUpdate update_;
};

TEST_F(UpdateDocumentTest, LoadRulesFindsRulesAtAnyDepthInDocumentOrder) {
  os::WriteFile(path_, kRules);
  TOwnerList<TReportRule> list;
  update_.LoadRules(list, "");
  EXPECT_EQ(Providers(list), (Strings{"one", "nested", "two", "empty id", "no id", "no practice",
                                      "empty practice", "quotes", "dup 1", "dup 2", "three"}));
  EXPECT_EQ(list.Item(0).ruleId, "{A1}");
  EXPECT_EQ(list.Item(0).permission, 1);

  // The filter continues the path, and the rules go after those already in the list.
  update_.LoadRules(list, "[@ruleId = 'D']");
  EXPECT_EQ(list.Count(), 13u);
  EXPECT_EQ(list.Item(12).provider, "dup 2");
  EXPECT_EQ(os::ReadFile(path_), kRules);
}

TEST_F(UpdateDocumentTest, MissingFileHasNoRules) {
  fs::create_directory(dir_.path() / "folder");
  for (const fs::path& path : {path_, dir_.path() / "folder", dir_.path() / "no" / "such.xml"}) {
    SCOPED_TRACE(path.string());
    update_.DocumentPath = path.string();
    TOwnerList<TReportRule> list;
    list.Add(std::make_unique<TReportRule>());
    update_.LoadRules(list, "");
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(MessageIfAny<base::Exception>([&] { update_.FindRule("P1", "{A1}"); }),
              "Rule not found");
  }
  EXPECT_FALSE(fs::exists(path_));
}

// The message names the file and, after it, the parser's reason with its place in the file.
TEST_F(UpdateDocumentTest, FileThatDoesNotLoadLeavesTheListAsItWas) {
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
    os::WriteFile(path_, c.text);
    TOwnerList<TReportRule> list;
    list.Add(std::make_unique<TReportRule>());
    EXPECT_EQ(MessageIfAny<base::Exception>([&] { update_.LoadRules(list, ""); }),
              "Error refreshing from " + path_.string() + ": " + c.reason);
    EXPECT_EQ(list.Count(), 1u);
  }
}

TEST_F(UpdateDocumentTest, LoadRulesKeepsWhatItReadBeforeABadPermission) {
  os::WriteFile(path_, R"(<ReportEvents><rule provider="a"/><rule provider="b" permission="x"/>
                      <rule provider="c"/></ReportEvents>)");
  TOwnerList<TReportRule> list;
  EXPECT_THROW(update_.LoadRules(list, ""), base::EConvertError);
  EXPECT_EQ(Providers(list), Strings{"a"});
}

TEST_F(UpdateDocumentTest, FindRuleMatchesKeyExactly) {
  os::WriteFile(path_, kRules);
  struct Case {
    const char* practice_code;
    const char* rule_id;
    const char* provider_or_error;
  };
  const Case cases[] = {
      {"P1", "{A1}", "one"},
      {"P1", "{N1}", "nested"},
      // Exact and case-sensitive.
      {"p1", "{A1}", "Rule not found"},
      {"P1", "{a1}", "Rule not found"},
      {"P1", "{A1 }", "Rule not found"},
      {"P1", "A1", "empty id"},  // two characters: the empty id
      // Identifiers of two characters or fewer match only a present and empty ruleId.
      {"P1", "{}", "empty id"},
      {"P1", "X", "empty id"},
      {"P1", "", "empty id"},
      // An empty practice code matches only a present and empty practiceCode.
      {"", "{Z}", "empty practice"},
      // Quotes and brackets are data.
      {"P[1]'\"", "{a\"b]'c}", "quotes"},
      {"P[1]'", "{a\"b]'c}", "Rule not found"},
      {"P1", "{D}", "More than one rule found: practiceCode \"P1\", ruleId \"D\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.practice_code) + " " + c.rule_id);
    std::string found = MessageIfAny<base::Exception>([&] {
      std::unique_ptr<TReportRule> rule = update_.FindRule(c.practice_code, c.rule_id);
      ASSERT_NE(rule, nullptr);
      throw base::Exception(rule->provider);
    });
    EXPECT_EQ(found, c.provider_or_error);
  }
  EXPECT_EQ(os::ReadFile(path_), kRules);
}

TEST_F(UpdateDocumentTest, FindRuleReturnsTheRecordWithBraces) {
  os::WriteFile(path_, kRules);
  std::unique_ptr<TReportRule> rule = update_.FindRule("P1", "{A1}");
  EXPECT_EQ(*rule, (TReportRule{.ruleId = "{A1}",
                                .practiceCode = "P1",
                                .reportId = "{}",
                                .provider = "one",
                                .permission = 1}));
}

TEST_F(UpdateDocumentTest, AddRuleAppendsLast) {
  os::WriteFile(path_, kRules);
  update_.AddRule({.ruleId = "{A1}", .practiceCode = "P1", .provider = "added"});
  EXPECT_EQ(StoredChildren(),
            (Strings{"one", "group", "two", "empty id", "no id", "no practice", "empty practice",
                     "quotes", "dup 1", "dup 2", "three", "added"}));
  // No check for an existing rule: the key is now stored twice.
  EXPECT_EQ(MessageIfAny<base::Exception>([&] { update_.FindRule("P1", "{A1}"); }),
            "More than one rule found: practiceCode \"P1\", ruleId \"A1\"");
}

TEST_F(UpdateDocumentTest, AddRuleCreatesAMissingFile) {
  update_.AddRule({.ruleId = "{A1}", .practiceCode = "P1", .permission = 44});
  xml::XmlDocument stored;
  ASSERT_TRUE(stored.Load(path_.string())) << stored.LoadError();
  EXPECT_STREQ(stored.DocumentElement().name(), "ReportEvents");
  std::vector<pugi::xml_node> rules = stored.SelectNodes("/ReportEvents/rule");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_STREQ(rules[0].attribute("ruleId").value(), "A1");
  EXPECT_STREQ(rules[0].attribute("permission").value(), "44");
}

TEST_F(UpdateDocumentTest, ReplaceRuleKeepsThePositionAndNothingOfTheOldElement) {
  os::WriteFile(path_, kRules);
  update_.ReplaceRule({.ruleId = "{A2}", .practiceCode = "P1", .provider = "new two"});
  EXPECT_EQ(StoredChildren(),
            (Strings{"one", "group", "new two", "empty id", "no id", "no practice",
                     "empty practice", "quotes", "dup 1", "dup 2", "three"}));
  xml::XmlDocument stored;
  ASSERT_TRUE(stored.Load(path_.string()));
  pugi::xml_node replaced = stored.SelectNodes("//rule[@provider = 'new two']").at(0);
  EXPECT_FALSE(replaced.attribute("extra"));
  EXPECT_FALSE(replaced.first_child());
  EXPECT_EQ(std::distance(replaced.attributes_begin(), replaced.attributes_end()), 15);
}

TEST_F(UpdateDocumentTest, DeleteRuleRemovesOnlyThatRule) {
  os::WriteFile(path_, kRules);
  update_.DeleteRule("P1", "{A2}");
  EXPECT_EQ(StoredChildren(), (Strings{"one", "group", "empty id", "no id", "no practice",
                                       "empty practice", "quotes", "dup 1", "dup 2", "three"}));
}

TEST_F(UpdateDocumentTest, FailedChangeSavesNothing) {
  struct Case {
    const char* name;
    std::function<void(TReportEventUpdate&)> change;
    const char* error;
  };
  constexpr char kDuplicate[] = "More than one rule found: practiceCode \"P1\", ruleId \"D\"";
  const Case cases[] = {
      {"replace a duplicate",
       [](auto& u) { u.ReplaceRule({.ruleId = "{D}", .practiceCode = "P1"}); }, kDuplicate},
      {"delete a duplicate", [](auto& u) { u.DeleteRule("P1", "{D}"); }, kDuplicate},
      {"replace a missing rule",
       [](auto& u) { u.ReplaceRule({.ruleId = "{A1}", .practiceCode = "p1"}); }, "Rule not found"},
      {"delete a missing rule", [](auto& u) { u.DeleteRule("P1", "{A9}"); }, "Rule not found"},
      // Found at any depth, but only a child of the root can change; the message says where.
      {"replace a nested rule",
       [](auto& u) { u.ReplaceRule({.ruleId = "{N1}", .practiceCode = "P1"}); },
       "The node to be replaced is not a child of this node: the rule sits below <group>, not "
       "directly below <ReportEvents>"},
      {"delete a nested rule", [](auto& u) { u.DeleteRule("P1", "{N1}"); },
       "The node to be removed is not a child of this node: the rule sits below <group>, not "
       "directly below <ReportEvents>"},
  };
  os::WriteFile(path_, kRules);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageIfAny<base::Exception>([&] { c.change(update_); }), c.error);
    EXPECT_EQ(os::ReadFile(path_), kRules);
  }
}

TEST_F(UpdateDocumentTest, SaveFailureNamesThePath) {
  update_.DocumentPath = (dir_.path() / "no" / "such.xml").string();
  try {
    update_.AddRule({});
    FAIL() << "no exception";
  } catch (const base::EInOutError& e) {
    EXPECT_NE(e.Message().find(update_.DocumentPath), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "no"));
}

// A store that records the bracket's steps and can be made to fail in any of them. The stored
// text is loaded as a shared store loads it, without looking at the result, so text that does
// not parse leaves a document without root element.
class RecordingDocument : public TReportEventConfigurationBase {
 public:
  void Lock() override { Step("Lock"); }
  void Unlock() override { Step("Unlock"); }
  void Refresh() override {
    Step("Refresh");
    Document->LoadXml(stored);
  }
  void Save() override {
    Step("Save");
    stored = Document->Xml();
  }

  std::string stored = kRules;
  std::set<std::string> failing;
  Strings calls;

 private:
  void Step(const std::string& name) {
    calls.push_back(name);
    if (failing.contains(name)) throw base::Exception(name + " failed");
  }
};

TEST(RuleOperationBracket, UnlockRunsOnEveryPath) {
  using Operation = std::function<void(RecordingDocument&)>;
  const Operation load = [](auto& d) {
    TOwnerList<TReportRule> list;
    d.LoadRules(list, "");
  };
  const Operation find = [](auto& d) { d.FindRule("P1", "{A1}"); };
  const Operation find_missing = [](auto& d) { d.FindRule("P1", "{A9}"); };
  const Operation add = [](auto& d) { d.AddRule({.ruleId = "{A9}", .practiceCode = "P1"}); };
  const Operation replace = [](auto& d) {
    d.ReplaceRule({.ruleId = "{A1}", .practiceCode = "P1"});
  };
  const Operation remove = [](auto& d) { d.DeleteRule("P1", "{A1}"); };
  const Operation remove_missing = [](auto& d) { d.DeleteRule("P1", "{A9}"); };
  struct Case {
    const char* name;
    Operation operation;
    std::set<std::string> failing;
    Strings calls;
    std::string error;
  };
  // The call sequences: without Save, with Save.
  const Strings unsaved = {"Lock", "Refresh", "Unlock"};
  const Strings saved = {"Lock", "Refresh", "Save", "Unlock"};
  const Case cases[] = {
      {"load", load, {}, unsaved, ""},
      {"find", find, {}, unsaved, ""},
      {"add", add, {}, saved, ""},
      {"replace", replace, {}, saved, ""},
      {"delete", remove, {}, saved, ""},
      {"find a missing rule", find_missing, {}, unsaved, "Rule not found"},
      {"delete a missing rule", remove_missing, {}, unsaved, "Rule not found"},
      {"load, refresh fails", load, {"Refresh"}, unsaved, "Refresh failed"},
      {"find, refresh fails", find, {"Refresh"}, unsaved, "Refresh failed"},
      {"add, refresh fails", add, {"Refresh"}, unsaved, "Refresh failed"},
      {"delete, refresh fails", remove, {"Refresh"}, unsaved, "Refresh failed"},
      {"add, save fails", add, {"Save"}, saved, "Save failed"},
      {"replace, save fails", replace, {"Save"}, saved, "Save failed"},
      {"delete, save fails", remove, {"Save"}, saved, "Save failed"},
      // A failing Unlock raises, in place of an earlier failure too.
      {"find, unlock fails", find, {"Unlock"}, unsaved, "Unlock failed"},
      {"add, save and unlock fail", add, {"Save", "Unlock"}, saved, "Unlock failed"},
      // A Lock that fails ends the operation at once.
      {"add, lock fails", add, {"Lock"}, {"Lock"}, "Lock failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDocument document;
    document.failing = c.failing;
    EXPECT_EQ(MessageIfAny<base::Exception>([&] { c.operation(document); }), c.error);
    EXPECT_EQ(document.calls, c.calls);
    if (!c.error.empty()) {
      EXPECT_EQ(document.stored, kRules);
    }
  }
}

TEST(RuleOperationBracket, RunsCallersWorkBetweenRefreshAndSave) {
  struct Case {
    const char* name;
    TReportEventConfigurationBase::SaveAfterWork save;
    bool work_fails;
    Strings calls;
  };
  using Save = TReportEventConfigurationBase::SaveAfterWork;
  const Case cases[] = {
      {"saving", Save::kYes, false, {"Lock", "Refresh", "work", "Save", "Unlock"}},
      {"not saving", Save::kNo, false, {"Lock", "Refresh", "work", "Unlock"}},
      {"work fails", Save::kYes, true, {"Lock", "Refresh", "work", "Unlock"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDocument document;
    std::string message = MessageIfAny<base::Exception>([&] {
      document.RunInBracket(c.save, [&] {
        document.calls.push_back("work");
        // The work sees the refreshed document.
        document.FindRuleNode("P1", "{A1}");
        if (c.work_fails) throw base::Exception("work failed");
      });
    });
    EXPECT_EQ(message, c.work_fails ? "work failed" : "");
    EXPECT_EQ(document.calls, c.calls);
  }
}

TEST(RuleOperationBracket, DocumentWithoutRootElement) {
  RecordingDocument document;
  document.stored = "not xml";
  EXPECT_EQ(MessageIfAny<base::Exception>([&] { document.FindRule("P1", "{A1}"); }),
            "Rule not found");
  EXPECT_EQ(MessageIfAny<base::Exception>([&] { document.DeleteRule("P1", "{A1}"); }),
            "Rule not found");
  TOwnerList<TReportRule> list;
  document.LoadRules(list, "");
  EXPECT_EQ(list.Count(), 0u);

  document.calls.clear();
  EXPECT_EQ(MessageIfAny<base::Exception>([&] { document.AddRule({.ruleId = "{A1}"}); }),
            "The rule document has no root element: There is text outside the root element "
            "(line 1, column 1).");
  EXPECT_EQ(document.calls, (Strings{"Lock", "Refresh", "Unlock"}));
  EXPECT_EQ(document.stored, "not xml");
}

TEST(RuleOperationBracket, EveryOperationWorksOnTheStoredDocument) {
  // What an earlier operation left in memory is never used: each one refreshes first.
  RecordingDocument document;
  document.FindRule("P1", "{A1}");
  document.stored = rules::kEmptyRuleDocument;
  EXPECT_EQ(MessageIfAny<base::Exception>([&] { document.FindRule("P1", "{A1}"); }),
            "Rule not found");
  document.AddRule({.ruleId = "{A1}", .practiceCode = "P1", .provider = "new"});
  EXPECT_EQ(document.FindRule("P1", "{A1}")->provider, "new");
}

// Records its own destruction, to see when the list frees it.
struct Tracked {
  Tracked(int id, Strings* events, const TOwnerList<Tracked>* list)
      : id(id), events(events), list(list) {}
  ~Tracked() {
    events->push_back(std::to_string(id) + " freed, list holds " + std::to_string(list->Count()));
  }
  int id;
  Strings* events;
  const TOwnerList<Tracked>* list;
};

TEST(OwnerList, FreesItemsFirstToLastEachAfterLeavingTheList) {
  Strings events;
  {
    TOwnerList<Tracked> list;
    for (int id = 1; id <= 3; ++id) list.Add(std::make_unique<Tracked>(id, &events, &list));
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.Item(2).id, 3);
    EXPECT_THROW(list.Item(3), base::EAssertionFailed);
  }
  EXPECT_EQ(events,
            (Strings{"1 freed, list holds 2", "2 freed, list holds 1", "3 freed, list holds 0"}));
}

}  // namespace
