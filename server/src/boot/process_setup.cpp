#include "boot/process_setup.h"

#include <malloc.h>

#include <cstdlib>

#include "core/allocator_policy.h"
#include "models/onnx_runtime.h"

namespace ostrel {

namespace {

// Without TZ the C library stats /etc/localtime at each conversion, holding
// its time-zone lock. The same file named explicitly is read once; an
// absent file still means UTC, as before.
void pin_time_zone() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
}

// Blocks from 4 MiB on are mapped on their own and returned as soon as they
// are freed, and free heap tops above that go back (give_large_blocks_back),
// so a large upload's lists do not stay resident. A heap grows by at least
// kTopPad (address space only: pages are touched when used), so small file
// jobs running side by side do not grow their heaps a page run at a time.
constexpr int kTopPad = 2 << 20;

void tune_allocator() {
  give_large_blocks_back();
  ::mallopt(M_TOP_PAD, kTopPad);
}

}  // namespace

void prepare_process() {
  pin_time_zone();
  // Here, while no other thread reads the environment.
  switch_off_runtime_telemetry();
  tune_allocator();
}

}  // namespace ostrel
