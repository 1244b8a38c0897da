#include "os/large_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>

namespace os {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kChunkSize = std::size_t{32} << 20;
// Larger blocks get a mapping of their own, so that freeing one gives its memory back at once.
constexpr std::size_t kOwnMappingFrom = std::size_t{4} << 20;
constexpr std::size_t kAlignment = 16;

// A mapping that blocks are carved from, followed by its blocks. A block is preceded by a header
// that names its chunk; a block of its own mapping names a chunk of its own.
struct Chunk {
  std::size_t size;  // of the mapping, header included
  std::size_t used;  // bytes handed out, from the mapping's start
  std::size_t live;  // blocks not yet freed
};

struct alignas(kAlignment) BlockHeader {
  Chunk* chunk;
};

constexpr std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

Chunk* MapChunk(std::size_t size) {
  void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  AdviseHugePages(mapping, size);
  auto* chunk = static_cast<Chunk*>(mapping);
  *chunk = {size, RoundUp(sizeof(Chunk), kAlignment), 0};
  return chunk;
}

std::mutex arena_mutex;
Chunk* current = nullptr;  // the chunk that small blocks are carved from

}  // namespace

void* AllocateLarge(std::size_t size) {
  const std::size_t needed = RoundUp(sizeof(BlockHeader) + size, kAlignment);
  std::lock_guard<std::mutex> lock(arena_mutex);
  Chunk* chunk = nullptr;
  if (needed >= kOwnMappingFrom) {
    chunk = MapChunk(RoundUp(RoundUp(sizeof(Chunk), kAlignment) + needed, kHugePage));
  } else {
    if (current == nullptr || current->size - current->used < needed) {
      // The chunk before goes once its last block is freed (it may be free already).
      if (current != nullptr && current->live == 0) ::munmap(current, current->size);
      current = MapChunk(kChunkSize);
    }
    chunk = current;
  }
  if (chunk == nullptr) return nullptr;
  auto* header = reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(chunk) + chunk->used);
  header->chunk = chunk;
  chunk->used += needed;
  ++chunk->live;
  return header + 1;
}

void FreeLarge(void* block) {
  if (block == nullptr) return;
  Chunk* chunk = (static_cast<BlockHeader*>(block) - 1)->chunk;
  std::lock_guard<std::mutex> lock(arena_mutex);
  if (--chunk->live != 0) return;
  if (chunk == current) {
    // Empty again: it is carved from its start once more (its pages stay touched, and cheap).
    chunk->used = RoundUp(sizeof(Chunk), kAlignment);
    return;
  }
  ::munmap(chunk, chunk->size);
}

namespace {

class ArenaResource : public std::pmr::memory_resource {
 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (alignment > kAlignment) throw std::bad_alloc();
    void* block = AllocateLarge(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
  }
  void do_deallocate(void* block, std::size_t, std::size_t) override { FreeLarge(block); }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
};

}  // namespace

std::pmr::memory_resource* LargeMemoryResource() {
  static ArenaResource resource;
  return &resource;
}

void AdviseHugePages(void* data, std::size_t size) noexcept {
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = RoundUp(start, kHugePage);
  const std::uintptr_t last = (start + size) / kHugePage * kHugePage;
  if (last <= first) return;
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace os
