#include "rules/update_file.h"

#include <cstring>
#include <exception>
#include <string_view>

#include "base/exceptions.h"
#include "base/quote.h"
#include "os/file_system.h"
#include "xml/scanned_document.h"

namespace rules {

namespace {

// About how many rule elements `bytes` hold, from the times "<rule" occurs (which also counts
// longer names and text): room for that many records spares the list its growth, which at the
// step would hold one and a half times a few hundred thousand records. Bytes in an encoding
// that does not keep ASCII as it is count none.
std::size_t RuleElementsIn(std::string_view bytes) {
  constexpr std::string_view kTag = "<rule";
  std::size_t count = 0;
  for (std::size_t at = bytes.find(kTag); at != std::string_view::npos;
       at = bytes.find(kTag, at + kTag.size())) {
    ++count;
  }
  return count;
}

}  // namespace

std::vector<ReportRule> ReadUpdateRules(const std::string& path) {
  if (!os::FileExists(path)) return {};
  std::string bytes;
  try {
    bytes = os::ReadFile(path);
  } catch (const base::EInOutError& e) {
    throw base::Exception("Error refreshing from " + base::BoundedQuote(path) + ": " + e.Message());
  }
  std::vector<ReportRule> rules;
  rules.reserve(RuleElementsIn(bytes));
  // A permission that does not convert fails the read only once the whole file has proved
  // well-formed: a fault of the file is said first.
  std::exception_ptr conversion;
  xml::ScannedDocument document;
  const bool loaded = document.LoadBytes(std::move(bytes), [&](const xml::ElementView& element) {
    if (element.name != kRuleElementName || conversion) return;
    try {
      rules.push_back(ReadRule(element.attributes));
    } catch (const base::EConvertError&) {
      conversion = std::current_exception();
    }
  });
  if (!loaded) {
    // The parser's reason follows, so that the file can be mended.
    throw base::Exception("Error refreshing from " + base::BoundedQuote(path) + ": " +
                          document.LoadError());
  }
  if (conversion) std::rethrow_exception(conversion);
  return rules;
}

}  // namespace rules
