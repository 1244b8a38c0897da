// The support library's exception classes.
#pragma once

#include "platform/exceptions.h"

namespace support {

class EKVOException : public platform::Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EKVOException"; }
};

// A value of an enumeration that is none of the values declared for it.
class EKVOUnexpectedState : public EKVOException {
 public:
  EKVOUnexpectedState() : EKVOException("Unexpected enumeration value") {}
  const char* ClassName() const noexcept override { return "EKVOUnexpectedState"; }
};

}  // namespace support
