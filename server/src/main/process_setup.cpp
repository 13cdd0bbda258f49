#include "main/process_setup.h"

#include <malloc.h>

#include <cstdlib>

namespace ostrel {

namespace {

// Without TZ the C library stats /etc/localtime at each conversion, holding
// its time-zone lock. The same file named explicitly is read once; an
// absent file still means UTC, as before.
void pin_time_zone() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
}

// A heap grows by at least kTopPad (address space only: pages are touched
// when used) and gives back its free top only beyond kTrimThreshold, so a
// file job's allocations neither grow nor shrink it each time. Blocks from
// kMmapThreshold on are mapped on their own and returned as soon as they
// are freed, as a large upload's buffers should be (setting the others
// would otherwise fix this one at its small default).
constexpr int kTopPad = 2 << 20;
constexpr int kTrimThreshold = 32 << 20;
constexpr int kMmapThreshold = 4 << 20;

void tune_allocator() {
  ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  ::mallopt(M_TOP_PAD, kTopPad);
}

}  // namespace

void prepare_process() {
  pin_time_zone();
  tune_allocator();
}

}  // namespace ostrel
