#include "rules/update_file.h"

#include <exception>

#include "base/exceptions.h"
#include "base/quote.h"
#include "os/file_system.h"
#include "xml/scanned_document.h"

namespace rules {

RuleList ReadUpdateRules(const std::string& path) {
  if (!os::FileExists(path)) return {};
  std::string bytes;
  try {
    bytes = os::ReadFile(path);
  } catch (const base::EInOutError& e) {
    throw base::Exception("Error refreshing from " + base::BoundedQuote(path) + ": " + e.Message());
  }
  RuleList rules;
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
