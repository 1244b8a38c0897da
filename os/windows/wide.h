// UTF-8 inside, UTF-16 at the edge: the conversions that every Windows call of this layer makes.
// Private to os/windows.
#pragma once

#include <string>
#include <string_view>

namespace os {

// `text` (UTF-8) as UTF-16. Bytes that are no UTF-8 become U+FFFD. Never throws but for memory.
std::wstring Widen(std::string_view text);

// `text` (UTF-16) as UTF-8. A lone surrogate becomes U+FFFD. Never throws but for memory.
std::string Narrow(std::wstring_view text);

// `path` as the wide-character file API takes it, long paths included: a relative path is made
// absolute against the working folder, '/' become '\', and a path longer than MAX_PATH gets the
// prefix "\\?\" (or "\\?\UNC\" for "\\server\share\..."), so that it is not cut at 260
// characters. A path that starts with "\\?\" already is left alone. Never throws but for memory.
std::wstring WidePath(std::string_view path);

// The text of the system error `code` (GetLastError), without its final line break; "error
// <code>" when the system has no text for it.
std::string SystemErrorText(unsigned long code);

// The errno that stands for the system error `code` where callers look at one (ENOENT for a
// missing file or path, EACCES for a refusal, EEXIST, ENOSPC, ...); EIO for others.
int ErrnoOf(unsigned long code);

// Throws base::EInOutError as base::ThrowSystemError does with errno: "<format, its %s the quoted
// `subject`>: <reason>", the reason the C library's text of ErrnoOf(code) ("No such file or
// directory", the same words as on Linux) when there is one, else SystemErrorText(code); its
// error code ErrnoOf(code).
[[noreturn]] void ThrowWindowsError(const char* format, const std::string& subject,
                                    unsigned long code);

}  // namespace os
