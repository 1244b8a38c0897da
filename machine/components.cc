/*
 * Creates objects by class id from one process-wide map of factories, which starts with the
 * built-in classes. CreateComObject looks up a factory and calls it; a ScopedComFactory swaps one
 * entry while it lives and then puts the former one back.
 */
#include "machine/components.h"

#include <map>
#include <utility>

#include "base/format.h"
#include "machine/client_ini.h"
#include "machine/report_event_handler.h"
#include "store/shared_file_service.h"

namespace machine {
namespace {

using Registry = std::map<std::string, ComFactory, std::less<>>;

// The classes this program knows from the start, one line each.
Registry BuiltInClasses() {
  return {
      {store::kSharedFileServiceClassId, CreateSharedFileService},
      {kReportEventHandlerClassId, CreateReportEventHandler},
  };
}

Registry& Classes() {
  static Registry classes = BuiltInClasses();
  return classes;
}

}  // namespace

std::string ClassNotRegisteredText(std::string_view class_id) {
  return base::Format("Class not registered (%s)", {class_id});
}

std::unique_ptr<os::ComObject> CreateComObject(std::string_view class_id) {
  Registry& classes = Classes();
  auto entry = classes.find(class_id);
  // An entry may hold an empty factory: a ScopedComFactory for an unknown id leaves one behind,
  // and it counts as not registered.
  if (entry == classes.end() || !entry->second) {
    throw base::EOleSysError(ClassNotRegisteredText(class_id));
  }
  std::unique_ptr<os::ComObject> object = entry->second();
  if (object == nullptr) {
    throw base::EOleSysError("Class factory made no object (" + std::string(class_id) + ")");
  }
  return object;
}

ScopedComFactory::ScopedComFactory(std::string class_id, ComFactory factory)
    : class_id_(std::move(class_id)) {
  ComFactory& slot = Classes()[class_id_];
  previous_ = std::exchange(slot, std::move(factory));
}

// Scopes on the same id must end in reverse order, or an older factory comes back.
ScopedComFactory::~ScopedComFactory() { Classes()[class_id_] = std::move(previous_); }

}  // namespace machine
