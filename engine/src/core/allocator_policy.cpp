#include "core/allocator_policy.h"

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

}  // namespace ostrel
