// Console notices: how a run shows its errors and its word for whoever watches it, beside the log
// file. Console mode shows them on stderr this way; the log file stays the one record of errors.
//
// Main thread only; nothing here blocks or throws on its own.
#pragma once

#include <functional>
#include <string_view>

namespace logging {

// While an ErrorEcho lives, each message logged at Error (LogMessage) is also handed to its
// function, right before the line is written, so the function sees it even when the log file
// cannot take it; so is each notice (ShowNotice). The function must not throw. Echoes nest: the
// newest one is used, and the one before it comes back when it goes.
class ErrorEcho {
 public:
  explicit ErrorEcho(std::function<void(std::string_view message)> echo);
  ~ErrorEcho();
  ErrorEcho(const ErrorEcho&) = delete;
  ErrorEcho& operator=(const ErrorEcho&) = delete;

 private:
  std::function<void(std::string_view)> previous_;
};

// Hands `message` to the current ErrorEcho without logging it: a word for whoever watches the
// run, such as whom a lock is waited for. Nothing happens without an echo.
void ShowNotice(std::string_view message) noexcept;

}  // namespace logging
