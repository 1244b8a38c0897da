// Objects created by class ID, in place of the operating system's component runtime.
//
// A class ID names a factory; CreateComObject makes a new object with it and asks the object
// for the interface the caller needs. The caller owns the object through its std::unique_ptr
// and releases it by letting that go: every object lives for one operation. The built-in
// classes (the shared file service, the report event handler) are known from the start; a test
// puts its own factory in a class's place with ScopedComFactory.
//
// Creation blocks for as long as the factory does. Failures throw EOleSysError naming what
// failed and the class or interface ID; a factory's own exception passes through unchanged.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/exceptions.h"
#include "os/com_object.h"

namespace machine {

using ComFactory = std::function<std::unique_ptr<os::ComObject>()>;

// What the system says of a class it cannot create: "Class not registered (<class_id>)".
std::string ClassNotRegisteredText(std::string_view class_id);

// A new object of class `class_id`. Throws EOleSysError "Class not registered (<class_id>)"
// when no factory is known for the class, and "Class factory made no object (<class_id>)" when
// the factory returns none.
std::unique_ptr<os::ComObject> CreateComObject(std::string_view class_id);

// A new object of class `class_id`, asked for interface I. Throws as above, and EOleSysError
// "No such interface supported (<I::kInterfaceId>)" when the object does not offer I; the
// object is released then.
template <class I>
std::unique_ptr<I> CreateComObject(std::string_view class_id) {
  std::unique_ptr<os::ComObject> object = CreateComObject(class_id);
  I* asked = dynamic_cast<I*>(object.get());
  if (asked == nullptr) {
    throw base::EOleSysError(std::string("No such interface supported (") + I::kInterfaceId + ")");
  }
  object.release();
  return std::unique_ptr<I>(asked);
}

// Puts `factory` in the place of class `class_id` for as long as it lives, then restores what
// was there before. An empty factory makes the class unregistered. For tests; one thread only.
class ScopedComFactory {
 public:
  ScopedComFactory(std::string class_id, ComFactory factory);
  ScopedComFactory(const ScopedComFactory&) = delete;
  ScopedComFactory& operator=(const ScopedComFactory&) = delete;
  ~ScopedComFactory();

 private:
  std::string class_id_;
  ComFactory previous_;
};

}  // namespace machine
