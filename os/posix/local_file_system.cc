#include "os/local_file_system.h"

#include <sys/vfs.h>

#include <algorithm>
#include <cstdint>

namespace os {
namespace {

// The types (statfs f_type) of file systems that other computers may reach too. Their values are
// the kernel's (linux/magic.h and the file systems' own sources).
constexpr std::uint32_t kSharedTypes[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x65735546,  // FUSE (sshfs, and everything else in user space)
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x00C36400,  // Ceph
    0x01021997,  // 9P
    0x73757245,  // Coda
    0x564C,      // NCP
    0x01161970,  // GFS2
    0x7461636F,  // OCFS2
    0x0BD00BD0,  // Lustre
    0x47504653,  // GPFS
    0x013111A8,  // IBRIX
    0x19830326,  // FhGFS / BeeGFS
    0xAAD7AAEA,  // PanFS
};

}  // namespace

bool IsOnLocalFileSystem(const std::string& path) noexcept {
  struct statfs info {};
  if (statfs(path.c_str(), &info) != 0) return false;
  const auto type = static_cast<std::uint32_t>(info.f_type);
  return std::find(std::begin(kSharedTypes), std::end(kSharedTypes), type) ==
         std::end(kSharedTypes);
}

}  // namespace os
