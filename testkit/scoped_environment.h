// Sets (or unsets) an environment variable of the test process for its lifetime, then puts the
// old value back.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "os/process.h"

namespace testkit {

class ScopedEnvironment {
 public:
  // nullopt unsets the variable.
  ScopedEnvironment(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)), previous_(os::EnvironmentVariable(name_)) {
    os::SetEnvironmentVariable(name_, value);
  }
  ~ScopedEnvironment() { os::SetEnvironmentVariable(name_, previous_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace testkit
