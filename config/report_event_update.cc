#include "config/report_event_update.h"

#include "platform/exceptions.h"
#include "platform/file_system.h"

namespace config {

void TReportEventUpdate::Refresh() {
  if (!platform::FileExists(DocumentPath)) {
    Document->LoadXml(kEmptyRuleDocument);
    return;
  }
  if (!Document->Load(DocumentPath)) {
    // The parser's or the file system's reason follows, so that the file can be mended.
    throw platform::Exception("Error refreshing from " + DocumentPath + ": " +
                              Document->LoadError());
  }
}

void TReportEventUpdate::Save() { Document->Save(DocumentPath); }

}  // namespace config
