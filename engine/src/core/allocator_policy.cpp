#include "core/allocator_policy.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ostrel {

bool keep_large_blocks_in_heap() {
#if defined(__GLIBC__)
  const int limit = static_cast<int>(kHeapBlockLimit);
  // Both settings also stop glibc from moving its thresholds by itself.
  return mallopt(M_MMAP_THRESHOLD, limit) == 1 && mallopt(M_TRIM_THRESHOLD, limit) == 1;
#else
  return false;
#endif
}

bool give_large_blocks_back() {
#if defined(__GLIBC__)
  const int limit = static_cast<int>(kMappedBlockLimit);
  return mallopt(M_MMAP_THRESHOLD, limit) == 1 && mallopt(M_TRIM_THRESHOLD, limit) == 1;
#else
  return false;
#endif
}

void release_pages(const void* begin, const void* end) {
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) / page * page;
  const uintptr_t to = reinterpret_cast<uintptr_t>(end) / page * page;
  // Only a hint: where the system refuses, the pages stay until the block
  // is freed.
  if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

}  // namespace ostrel
