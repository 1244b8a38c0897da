#include "logging/notice.h"

#include <utility>

namespace logging {

namespace {

// The function of the newest ErrorEcho; empty when there is none.
std::function<void(std::string_view)>& CurrentEcho() {
  static std::function<void(std::string_view)> echo;
  return echo;
}

}  // namespace

ErrorEcho::ErrorEcho(std::function<void(std::string_view message)> echo)
    : previous_(std::exchange(CurrentEcho(), std::move(echo))) {}

ErrorEcho::~ErrorEcho() { CurrentEcho() = std::move(previous_); }

void ShowNotice(std::string_view message) noexcept {
  if (CurrentEcho()) CurrentEcho()(message);
}

}  // namespace logging
