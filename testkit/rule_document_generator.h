// Builds shared rule documents of any size for the benchmarks: a ReportEvents root with one
// rule element per rule, each with the fifteen attributes in the order the program writes them,
// laid out as the program saves a document (declaration, one tab-indented rule per line).
//
// Rules are made from their index alone, so a benchmark can ask for the key of any rule of a
// document it built. Values look like real ones: GUID ids, practice codes, file names, URLs
// with escaped query strings, a base64 key fingerprint of 20 characters. That makes about 440
// bytes a rule: 10,000 rules come to about 4.4 MB.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace testkit {

struct GeneratedRule {
  static constexpr std::array<const char*, 15> kNames = {
      "ruleId",       "practiceCode",     "project",   "reportName",   "reportId",
      "provider",     "friendlyFileName", "fileName",  "preprocessor", "specialProcessing",
      "removeSource", "targetKey",        "targetURL", "publicKey",    "permission"};
  // The values in the order of kNames, unescaped.
  std::array<std::string, 15> values;

  const std::string& RuleId() const { return values[0]; }
  const std::string& PracticeCode() const { return values[1]; }
};

namespace generator_detail {

// splitmix64: a fixed, fast sequence, the same on every machine.
inline uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

class Source {
 public:
  explicit Source(uint64_t seed) : state_(seed) {}
  uint64_t Next() { return state_ = Mix(state_); }
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  template <size_t N>
  const char* Pick(const std::array<const char*, N>& items) {
    return items[Below(N)];
  }

 private:
  uint64_t state_;
};

inline std::string Guid(Source& source) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string guid;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) guid += '-';
    guid += kHex[source.Below(16)];
  }
  return guid;
}

inline std::string Base64(Source& source, size_t length) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < length; ++i) text += kDigits[source.Below(64)];
  return text;
}

inline void AppendEscaped(std::string_view value, std::string& out) {
  for (char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
        break;
    }
  }
}

}  // namespace generator_detail

inline GeneratedRule GenerateRule(int index) {
  using generator_detail::Guid;
  generator_detail::Source source(static_cast<uint64_t>(index) * 7919 + 17);
  static constexpr std::array<const char*, 6> kPractices = {"ABC01",  "NORTH", "KV112",
                                                            "NIMBEX", "PR7",   "WESTSIDE"};
  static constexpr std::array<const char*, 4> kProjects = {"Billing", "Clinic", "Lab", "Admin"};
  static constexpr std::array<const char*, 5> kReports = {
      "Daily claims", "Open invoices", "Lab results", "Recall list", "Appointments"};
  static constexpr std::array<const char*, 3> kProviders = {"Crystal", "ReportServer", "Csv"};
  static constexpr std::array<const char*, 3> kTargets = {"INBOX", "ARCHIVE", "PRINT"};

  GeneratedRule rule;
  std::string number = std::to_string(index);
  std::string report = source.Pick(kReports);
  rule.values = {
      Guid(source),
      source.Pick(kPractices),
      source.Pick(kProjects),
      report,
      Guid(source),
      source.Pick(kProviders),
      report + " " + number + ".pdf",
      "rpt" + number + ".rpt",
      source.Below(3) == 0 ? "CsvExport" : "",
      source.Below(5) == 0 ? "1" : "0",
      source.Below(2) == 0 ? "True" : "False",
      source.Pick(kTargets),
      "https://reports.example.net/in?n=" + number + "&f=pdf",
      generator_detail::Base64(source, 20),
      std::to_string(source.Below(256)),
  };
  return rule;
}

// The text of a document with `rule_count` rules, numbered 0 to rule_count - 1.
inline std::string GenerateRuleDocument(int rule_count) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ReportEvents>\n";
  text.reserve(static_cast<size_t>(rule_count) * 450 + 64);
  for (int i = 0; i < rule_count; ++i) {
    GeneratedRule rule = GenerateRule(i);
    text += "\t<rule";
    for (size_t k = 0; k < rule.values.size(); ++k) {
      text += ' ';
      text += GeneratedRule::kNames[k];
      text += "=\"";
      generator_detail::AppendEscaped(rule.values[k], text);
      text += '"';
    }
    text += " />\n";
  }
  text += "</ReportEvents>\n";
  return text;
}

}  // namespace testkit
