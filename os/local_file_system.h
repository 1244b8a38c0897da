// Whether a folder is on a file system of this computer alone, so that every file lock (flock)
// taken on its files is seen by every process that could take one: a local disk or a memory file
// system. A network file system (NFS, SMB/CIFS, AFS, Ceph, 9P and the like), a cluster file
// system and any FUSE file system (sshfs, say) are not: another computer may reach the same
// files, and its locks may not be seen here. Decided by the file system's type (statfs).
#pragma once

#include <string>

namespace os {

// True when the file system that holds `path` is local as above; false when it is not, or when
// `path` cannot be examined (the cautious answer). Never throws.
bool IsOnLocalFileSystem(const std::string& path) noexcept;

}  // namespace os
