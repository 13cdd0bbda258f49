/*
 * Counts the processors in the calling thread's affinity mask and turns that into a worker count
 * capped at 8, with 4 when the count is unknown; the AVX2 check is cached in a function-local
 * static.
 */
#include "core/processors.h"

#include <sched.h>

#include <algorithm>

namespace ostrel {

std::optional<long> available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
  const int n = CPU_COUNT(&set);
  if (n < 1) return std::nullopt;
  return n;
}

int worker_threads(std::optional<long> processors) {
  if (!processors || *processors < 1) return 4;
  // 12 processors give 8, 3 give 3.
  return static_cast<int>(std::min<long>(*processors, 8));
}

int worker_threads() {
  return worker_threads(available_processors());
}

bool has_avx2() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

}  // namespace ostrel
