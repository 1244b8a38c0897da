// Measures what strict loading costs against bare pugixml on the shared rule document of 10,000
// rules: (a) pugixml's own parse with default options and a save to a string, against (b) the
// XML document layer's LoadXml, one key lookup by XPath with variables for a rule near the end,
// and Xml(). The goal is (b) within 1.5 times (a).
//
// Both run many times, interleaved so that a noisy machine slows both alike; the medians and
// their ratio are printed, then each path's steps on their own.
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
  return sink == 0;
}
