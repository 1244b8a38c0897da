#include "os/application.h"

#include <unistd.h>

#include <string>

#include "base/exceptions.h"
#include "base/utf8.h"
#include "os/file_system.h"

namespace os {
namespace {

constexpr char kUnknownException[] = "Unknown exception";

// Calls the handler; reports on stderr what it cannot take, or why it failed.
void Dispatch(const void* sender, const std::exception& exception) noexcept {
  const ExceptionEvent& event = ApplicationOnException();
  if (!event) {
    PrintError(exception.what());
    return;
  }
  try {
    event(sender, exception);
  } catch (const std::exception& failure) {
    PrintError(failure.what());
  } catch (...) {
    PrintError(kUnknownException);
  }
}

}  // namespace

ExceptionEvent& ApplicationOnException() {
  static ExceptionEvent event;
  return event;
}

void HandleApplicationException(const void* sender) noexcept {
  if (!std::current_exception()) return;  // `throw;` would terminate the process
  try {
    throw;
  } catch (const base::EAbort&) {
    // The silent abort is dropped, by design without a trace.
  } catch (const std::exception& exception) {
    Dispatch(sender, exception);
  } catch (...) {
    PrintError(kUnknownException);
  }
}

std::string PrintableText(std::string_view text) {
  std::string printable;
  printable.reserve(text.size());
  while (!text.empty()) {
    const size_t length = base::Utf8SequenceLength(text);
    const auto first = static_cast<unsigned char>(text.front());
    if (length == 0 || (length == 1 && ((first < 0x20 && first != '\t') || first == 0x7F))) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      printable += "\\x";
      printable += kDigits[first >> 4];
      printable += kDigits[first & 0xF];
      text.remove_prefix(1);
      continue;
    }
    printable.append(text.substr(0, length));
    text.remove_prefix(length);
  }
  return printable;
}

void PrintError(std::string_view message) noexcept {
  try {
    std::string line = std::string(kProgramName) + ": " + PrintableText(message) + "\n";
    WriteAll(STDERR_FILENO, line, "stderr");
  } catch (...) {
    // A full disk behind stderr, or no memory for the line: the message is lost.
  }
}

}  // namespace os
