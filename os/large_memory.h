// Memory for large documents.
//
// On virtual machines the first touch of a fresh 4 kB page can cost tens of microseconds, so a
// process that reads, parses and writes a document of tens of megabytes spends more time in page
// faults than in its work. Transparent huge pages (2 MB) make those faults few; the system gives
// them only to memory that asks for them (the "madvise" setting), which these helpers do. Where
// huge pages are off or unknown, everything works as with ordinary memory.
#pragma once

#include <cstddef>
#include <memory_resource>

namespace os {

// Asks for huge pages for the whole 2 MB pages inside [data, data + size), before they are
// touched; memory touched already keeps its pages. Smaller ranges are left alone. Never fails:
// a refusal leaves ordinary pages.
void AdviseHugePages(void* data, std::size_t size) noexcept;

// A block of `size` bytes, aligned to 16, from arenas of huge pages: chunks of 32 MB handed out
// in order and given back to the system when the last block of a chunk is freed, and one mapping
// of its own for a block larger than 4 MB. Null when the system has no memory left.
// Thread-safe.
void* AllocateLarge(std::size_t size);
// Frees a block of AllocateLarge; null does nothing. Thread-safe.
void FreeLarge(void* block);

// The same arenas as a memory resource, for containers that hold many small blocks as long as a
// document (an index of its elements, say). Alignment up to 16 bytes. Thread-safe; never null.
std::pmr::memory_resource* LargeMemoryResource();

}  // namespace os
