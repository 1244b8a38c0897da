// Sets (or unsets) an environment variable of the test process for its lifetime, then puts the
// old value back.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

#include "os/process.h"

class ScopedEnvironment {
 public:
  // nullopt unsets the variable.
  ScopedEnvironment(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)), previous_(os::EnvironmentVariable(name_)) {
    Set(value);
  }
  ~ScopedEnvironment() { Set(previous_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

  std::string name_;
  std::optional<std::string> previous_;
};
