/*
 * Turns UTF-8 text into the UTF-16 that Windows controls display, and measures words so that a
 * window can be made wide enough for them.
 */
#include "win32_text.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace app::win32_window {

std::wstring WindowText(std::string_view text) {
  std::wstring wide;
  // MultiByteToWideChar fails on a length of 0, so empty text skips it.
  if (!text.empty()) {
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    wide.resize(static_cast<std::size_t>(length));
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
  }
  std::wstring lines;
  for (const wchar_t character : wide) {
    if (character == L'\n') lines += L'\r';
    lines += character;
  }
  return lines;
}

int WidestWord(HDC dc, const std::wstring& text) {
  int widest = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find_first_of(L" \t\r\n", start), text.size());
    // Adjacent separators, such as "\r\n", give end == start: an empty word, not measured. The
    // last word ends at the text's size.
    if (end > start) {
      SIZE size{};
      ::GetTextExtentPoint32W(dc, text.data() + start, static_cast<int>(end - start), &size);
      widest = std::max<int>(widest, size.cx);
    }
    start = end + 1;
  }
  return widest;
}

std::string LastErrorText() { return "error " + std::to_string(::GetLastError()); }

}  // namespace app::win32_window
