#include "core/allocator_policy.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ostrel {

namespace {

// Set once at start-up by keep_large_blocks_in_heap, before other threads
// run.
bool heap_keeps_freed_memory = false;
// Set by give_large_blocks_back: blocks of kMappedBlockLimit and more are
// mapped on their own.
bool large_blocks_mapped = false;

// Blocks above `limit` are mapped on their own, and free heap tops above it
// go back. Both settings also stop glibc from moving its thresholds by
// itself.
bool set_block_thresholds(std::size_t limit) {
#if defined(__GLIBC__)
  const int bytes = static_cast<int>(limit);
  return mallopt(M_MMAP_THRESHOLD, bytes) == 1 && mallopt(M_TRIM_THRESHOLD, bytes) == 1;
#else
  (void)limit;
  return false;
#endif
}

}  // namespace

bool keep_large_blocks_in_heap() {
  large_blocks_mapped = false;
  heap_keeps_freed_memory = set_block_thresholds(kHeapBlockLimit);
  return heap_keeps_freed_memory;
}

bool give_large_blocks_back() {
  heap_keeps_freed_memory = false;
  large_blocks_mapped = set_block_thresholds(kMappedBlockLimit);
  return large_blocks_mapped;
}

void fault_in_large_block(const void* data, std::size_t bytes) {
  if (!large_blocks_mapped || bytes < kMappedBlockLimit) return;
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + page - 1) / page * page;
  const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + bytes) / page * page;
  if (from >= to) return;
    // Only a request: a system without it refuses, and the pages then come
    // one fault at a time as before. No huge pages here: rounded up to 2 MiB
    // and kept whole, the page-sized blocks of a scanned document's pages in
    // flight raised its peak by about 20 MB, for no less CPU.
#if defined(MADV_POPULATE_WRITE)
  madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
}

void fill_in_pages(const void* begin, const void* end) {
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) / page * page;
  const uintptr_t to = reinterpret_cast<uintptr_t>(end) / page * page;
#if defined(MADV_POPULATE_WRITE)
  if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)from;
  (void)to;
#endif
}

void prefer_huge_pages(const void* begin, const void* end) {
#if defined(MADV_HUGEPAGE)
  // A smaller stretch may be part of a heap that other blocks reuse.
  if (static_cast<const char*>(end) - static_cast<const char*>(begin) <
      static_cast<std::ptrdiff_t>(kMappedBlockLimit))
    return;
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + kHuge - 1) / kHuge * kHuge;
  const uintptr_t to = reinterpret_cast<uintptr_t>(end) / kHuge * kHuge;
  if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)begin;
  (void)end;
#endif
}

void release_pages(const void* begin, const void* end) {
  if (heap_keeps_freed_memory) return;
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) / page * page;
  const uintptr_t to = reinterpret_cast<uintptr_t>(end) / page * page;
  // Only a hint: where the system refuses, the pages stay until the block
  // is freed.
  if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void give_back_freed_memory() {
#if defined(__GLIBC__)
  if (heap_keeps_freed_memory) return;
  malloc_trim(0);
#endif
}

}  // namespace ostrel
