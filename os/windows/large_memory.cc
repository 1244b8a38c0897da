#include "os/large_memory.h"

#include <cstdlib>
#include <memory_resource>

namespace os {

// Windows gives large pages only to a process that holds the "lock pages in memory" privilege,
// which an installer run by a user does not, and it has no transparent huge pages to ask for.
// The blocks are therefore the C run time's: its heap maps large blocks of its own
// (VirtualAlloc) and gives them back when they are freed, which is what the arenas are for on
// POSIX systems; it is thread-safe and aligns to 16 bytes.
void AdviseHugePages(void*, std::size_t) noexcept {}

void* AllocateLarge(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void FreeLarge(void* block) { std::free(block); }

std::pmr::memory_resource* LargeMemoryResource() { return std::pmr::new_delete_resource(); }

}  // namespace os
