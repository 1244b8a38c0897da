// Paths as the program handles them: UTF-8 text with the platform's separators, '/' on POSIX
// systems; '\' on Windows, which reads '/' as one too. Pure text: nothing here looks at a file.
#pragma once

#include <string>
#include <string_view>

namespace os {

// Whether `c` separates the parts of a path here.
bool IsPathSeparator(char c);

// `folder` and `name` joined by the platform's separator, which is not doubled when `folder`
// ends with one; `name` alone when `folder` is empty.
std::string JoinPath(std::string_view folder, std::string_view name);

// The last part of `path`, after its last separator (all of it when it has none).
std::string_view FileNameOf(std::string_view path);

// `path` without its last part and the separator before it; "" when it has no separator, and
// the root itself for a file in it ("/" for "/x"; "C:\" for "C:\x" on Windows).
std::string_view FolderOf(std::string_view path);

// `path` with the extension of its last part (from its last '.', unless the part starts with
// it) replaced by `extension` (".log"), or given it when it has none.
std::string WithExtension(std::string_view path, std::string_view extension);

}  // namespace os
