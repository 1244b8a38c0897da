/*
 * Sends text to a handle in bounded pieces, dropping what each write took until nothing is left;
 * the handle's kind is probed anew on every call.
 */
#include "console_output.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "wide.h"

namespace os {

bool IsConsole(void* handle) noexcept {
  DWORD mode = 0;
  // GetConsoleMode fails for a file or a pipe, so its success is the test.
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

bool WriteText(void* handle, std::string_view text) {
  if (IsConsole(handle)) {
    const std::wstring wide = Widen(text);
    std::wstring_view left = wide;
    while (!left.empty()) {
      DWORD written = 0;
      // Counts UTF-16 units, not bytes: 40000 go as 16384, 16384 and 7232.
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(left.size(), 16384));
      if (!::WriteConsoleW(handle, left.data(), size, &written, nullptr) || written == 0) {
        return false;
      }
      left.remove_prefix(written);
    }
    return true;
  }
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
    // Success with nothing written counts as failure, or the loop could spin forever.
    if (!::WriteFile(handle, text.data(), size, &written, nullptr) || written == 0) return false;
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace os
