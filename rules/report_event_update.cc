#include "rules/report_event_update.h"

#include "base/exceptions.h"
#include "os/file_system.h"

namespace rules {

void TReportEventUpdate::Refresh() {
  if (!os::FileExists(DocumentPath)) {
    Document->LoadXml(kEmptyRuleDocument);
    return;
  }
  if (!Document->Load(DocumentPath)) {
    // The parser's or the file system's reason follows, so that the file can be mended.
    throw base::Exception("Error refreshing from " + DocumentPath + ": " + Document->LoadError());
  }
}

void TReportEventUpdate::Save() { Document->Save(DocumentPath); }

}  // namespace rules
