// Writing the program's UTF-8 text to a standard handle: a console gets it as UTF-16, which it
// shows whatever its code page; a file or a pipe gets the bytes. Private to os/windows.
#pragma once

#include <string_view>

namespace os {

// Whether `handle` (a HANDLE) is a console's screen buffer.
bool IsConsole(void* handle) noexcept;

// Writes `text` whole to `handle`, as above; false when a write fails (what was written stays).
// `text` should end on a whole UTF-8 character: bytes that form none show as U+FFFD. Blocks;
// never throws but for memory.
bool WriteText(void* handle, std::string_view text);

}  // namespace os
