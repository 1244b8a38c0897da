// The update file: a rule document in a local file, the one the installer is started with.
#pragma once

#include <string>
#include <vector>

#include "rules/report_rule.h"

namespace rules {

// The rules of the update file at `path`, one record per `rule` element at any depth of the
// document (as the XPath //rule selects them), in document order. Nothing there (or only a
// folder) has no rules. Reads the file once and never writes it; blocks only for the read.
//
// Throws base::Exception "Error refreshing from <path>: <reason>" when the file cannot be read
// or is no well-formed XML (the parser's reason ends with the line and column), and
// base::EConvertError when a rule's permission is no number.
RuleList ReadUpdateRules(const std::string& path);

}  // namespace rules
