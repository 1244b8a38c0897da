// Measures what strict loading costs against bare pugixml on the shared rule document of 10,000
// rules: (a) pugixml's own parse with default options and a save to a string, against (b) the
// XML document layer's LoadXml, one key lookup by XPath with variables for a rule near the end,
// and Xml(). The goal is (b) within 1.5 times (a).
//
// Both run many times, interleaved so that a noisy machine slows both alike; the medians and
// their ratio are printed, then each path's steps on their own.
//
// Then the document held as its text: xml::ScannedDocument's load, whose one pass checks the
// text and shows each element to a visitor that, as the rule document's does, looks for the
// rules and their practiceCode and ruleId, against XmlDocument's load of the same text, with
// the copy of the text that both loads start with as the floor. The goal is the scanned load
// well under half the tree's, and its scan (the load less the copy) at 1 GB/s or more.
//
// By default the allocator keeps freed memory mapped. On a virtual machine a page fault can
// cost microseconds, and the first touch of a fresh 6 MB buffer then costs more than parsing
// it: a cost of the allocator, the same for both paths, that would swamp the work compared.
// --fresh-memory leaves glibc's allocator as it is, to see that cost.
//
//   xml_bench [--fresh-memory] [runs] [rules]     defaults: 41 runs, 10000 rules
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/rule_document_generator.h"
#include "timing.h"
#include "xml/document.h"
#include "xml/scanned_document.h"

namespace {

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "xml_bench: %s\n", message.c_str());
  std::exit(1);
}

std::string SaveToString(const pugi::xml_document& document) {
  std::string out;
  xml::XmlStringWriter writer(out);
  document.save(writer, "\t", pugi::format_default, pugi::encoding_utf8);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  bool fresh_memory = argc > arg && std::string_view(argv[arg]) == "--fresh-memory";
  arg += fresh_memory;
  int runs = argc > arg ? std::atoi(argv[arg]) : 41;
  int rule_count = argc > arg + 1 ? std::atoi(argv[arg + 1]) : 10000;
  if (runs < 1 || rule_count < 1) Die("usage: xml_bench [--fresh-memory] [runs] [rules]");
  if (!fresh_memory) {
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }

  const std::string text = testkit::GenerateRuleDocument(rule_count);
  const testkit::GeneratedRule target = testkit::GenerateRule(rule_count - rule_count / 1000 - 1);
  const std::string query = "//rule[@ruleId=$ruleId and @practiceCode=$practiceCode]";
  pugi::xpath_variable_set variables;
  variables.set("ruleId", target.RuleId().c_str());
  variables.set("practiceCode", target.PracticeCode().c_str());

  size_t sink = 0;  // keeps the work observable
  bench::Timed bare{"bare", [&] {
                      pugi::xml_document document;
                      if (!document.load_buffer(text.data(), text.size())) Die("bare parse failed");
                      sink += SaveToString(document).size();
                    }};
  bench::Timed strict{"strict", [&] {
                        xml::XmlDocument document;
                        if (!document.LoadXml(text)) {
                          Die("strict load failed: " + document.LoadError());
                        }
                        if (document.SelectNodes(query, &variables).size() != 1) {
                          Die("lookup did not find the rule");
                        }
                        sink += document.Xml().size();
                      }};

  // The steps, each on its own: first the bare ones, then the strict ones. The tree check works
  // on a tree that pugixml parsed in place; the scan writes a fresh copy of the text, which the
  // parse then cuts up in place.
  pugi::xml_document bare_document;
  xml::XmlLoadSteps load_steps(text);
  xml::XmlDocument loaded;
  if (!loaded.LoadXml(text)) Die("strict load failed: " + loaded.LoadError());
  std::vector<bench::Timed> steps = {
      {"parse", [&] { bare_document.load_buffer(text.data(), text.size()); }},
      {"serialise", [&] { sink += SaveToString(bare_document).size(); }},
      {"scan+copy", [&] { load_steps.ScanAndCopy(); }},
      {"parse", [&] { load_steps.Parse(); }},
      {"tree check", [&] { load_steps.CheckTree(); }},
      {"lookup", [&] { sink += loaded.SelectNodes(query, &variables).size(); }},
      {"serialise", [&] { sink += loaded.Xml().size(); }},
  };
  constexpr size_t kBareSteps = 2;
  bench::TimeRounds(runs, bare, strict, steps);

  const double a = bare.Median();
  const double b = strict.Median();
  std::printf("document: %d rules, %zu bytes; %d runs, medians%s\n", rule_count, text.size(), runs,
              fresh_memory ? "; fresh memory" : "");
  std::printf("bare parse+serialise: %.2f ms  strict load+lookup+serialise: %.2f ms  ratio: %.2f\n",
              a, b, b / a);
  std::printf("%s\n", bench::StepMedians("bare steps", steps, 0, kBareSteps).c_str());
  std::printf("%s\n", bench::StepMedians("strict steps", steps, kBareSteps).c_str());

  // The document held as its text, against the tree.
  std::size_t rules_seen = 0;
  const xml::ElementVisitor find_keys = [&](const xml::ElementView& element) {
    if (element.name != "rule") return;
    bool practice_code = false;
    bool rule_id = false;
    for (const xml::AttributeView& attribute : element.attributes) {
      practice_code = practice_code || attribute.name == "practiceCode";
      rule_id = rule_id || attribute.name == "ruleId";
      if (practice_code && rule_id) break;
    }
    rules_seen += practice_code && rule_id;
  };
  bench::Timed tree_load{"tree load", [&] {
                           xml::XmlDocument document;
                           if (!document.LoadXml(text)) Die("tree load failed");
                         }};
  bench::Timed scanned_load{"scanned load", [&] {
                              xml::ScannedDocument document;
                              if (!document.LoadXml(text, find_keys)) {
                                Die("scanned load failed: " + document.LoadError());
                              }
                            }};
  std::vector<bench::Timed> floor = {{"copy", [&] { sink += std::string(text).size(); }}};
  bench::TimeRounds(runs, tree_load, scanned_load, floor);
  if (rules_seen != static_cast<std::size_t>(rule_count) * (runs + 1)) {
    Die("the scan did not see every rule");
  }
  const double tree_ms = tree_load.Median();
  const double scanned_ms = scanned_load.Median();
  const double copy_ms = floor[0].Median();
  std::printf(
      "tree load: %.2f ms  scanned load: %.2f ms  ratio: %.2f  copy: %.2f ms  "
      "scan alone: %.2f ms, %.2f GB/s\n",
      tree_ms, scanned_ms, scanned_ms / tree_ms, copy_ms, scanned_ms - copy_ms,
      static_cast<double>(text.size()) / ((scanned_ms - copy_ms) * 1e6));
  return sink == 0;
}
