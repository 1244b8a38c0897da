// The exceptions that the logging raises. Their class names are those the log has always shown.
#pragma once

#include "base/exceptions.h"

namespace logging {

// The root of the exceptions that the logging raises (the support library of old, whose
// name the class keeps).
class EKVOException : public base::Exception {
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

}  // namespace logging
