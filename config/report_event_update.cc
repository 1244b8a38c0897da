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
    throw platform::Exception("Error refreshing from " + DocumentPath);
  }
}

void TReportEventUpdate::Save() { Document->Save(DocumentPath); }

}  // namespace config
