// Stub: replaced by the Windows implementation.
#include "os/large_memory.h"

#include <cstdlib>

namespace os {

void AdviseHugePages(void*, std::size_t) noexcept {}
void* AllocateLarge(std::size_t size) { return std::malloc(size); }
void FreeLarge(void* block) { std::free(block); }
std::pmr::memory_resource* LargeMemoryResource() { return std::pmr::new_delete_resource(); }

}  // namespace os
