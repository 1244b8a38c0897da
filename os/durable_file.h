// Replacing a file in one step that survives a crash: a reader sees the old file or the new one,
// never part of either, and after a power cut the file is one of them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace os {

// Text handed out in pieces: the source calls `sink` with each piece in turn, so that a large
// text need not be held whole.
using TextSource = std::function<void(const std::function<void(std::string_view)>& sink)>;

// Replaces the file at `path` with the text of `source`: written to a new temporary file beside
// it (".<name>.tmp.XXXXXX"), in writes of up to a megabyte, given mode 0666 less the umask,
// synced, renamed over `path`, and the folder synced. The caller keeps other writers of `path`
// away meanwhile. The temporary file is removed when anything fails. Blocks for the writes and
// syncs; throws base::EInOutError naming the operation and the path, or whatever `source` throws.
//
// When `path` is a symbolic link (or a chain of them), the file it points to is replaced so, in
// its own folder, and the link stays; a link that points nowhere gets its file made. The new file
// has the mode above, whatever the one it replaces had.
//
// On Windows the new file gets its folder's inherited access and there is no folder to sync;
// the file is renamed while open, as POSIX systems rename, so that a reader of the old file
// (which every open of this layer lets others delete and rename) keeps it. Where the system
// cannot (Wine, Windows before 10 1607, FAT), the file is moved by name, which a reader holding
// the old file open keeps out: that is tried again for about a second. A link that points
// nowhere is replaced by the file.
void ReplaceFileDurably(const std::string& path, const TextSource& source);

}  // namespace os
