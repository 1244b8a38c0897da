// The base of every component object, in place of the operating system's component model.
//
// Interfaces derive from it (virtually, so one object can offer several) and name themselves
// with a static kInterfaceId. An object has one owner, the std::unique_ptr it was made into, and
// is neither copied nor moved. Objects are created by class ID (machine/components.h).
#pragma once

namespace os {

class ComObject {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() = default;
};

}  // namespace os
