// Text between the program's UTF-8 and the window's controls, which take UTF-16 and break lines
// at "\r\n". Private to the Win32 window.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace app::win32_window {

// `text` as UTF-16, each line break as "\r\n". Bytes that are not UTF-8 show as U+FFFD.
std::wstring WindowText(std::string_view text);

// The width in pixels of the widest word of `text` in the font selected into `dc`: the lines of a
// wrapped text break between words only.
int WidestWord(HDC dc, const std::wstring& text);

// The calling thread's last Windows error, as "error <number>".
std::string LastErrorText();

}  // namespace app::win32_window
