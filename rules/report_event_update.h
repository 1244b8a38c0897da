// The update document: a rule document kept in a local file, the update file that the
// installer is started with. It takes no lock. A missing file reads as a document without
// rules; Save creates or replaces the file.
#pragma once

#include <string>

#include "rules/rule_document.h"

namespace rules {

class TReportEventUpdate : public TReportEventConfigurationBase {
 public:
  // The update file; set by the caller before the first rule operation.
  std::string DocumentPath;

  // Loads the file at DocumentPath; the empty rule document when no file (or only a folder)
  // is there. Throws "Error refreshing from <path>" when the file does not load.
  void Refresh() override;
  // Writes Document to DocumentPath. Throws base::EInOutError.
  void Save() override;
  std::string DocumentName() const override { return DocumentPath; }
};

}  // namespace rules
