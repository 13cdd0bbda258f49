// Every benchmark's report names the processor and its vector extensions
// in its context lines, beside the library's own count and caches.
#include <benchmark/benchmark.h>

#include "cpu_info.h"

namespace {

const bool kCpuNamed = [] {
  benchmark::AddCustomContext("cpu_model", ostrel::bench::cpu_model());
  benchmark::AddCustomContext("cpu_flags", ostrel::bench::cpu_vector_flags());
  return true;
}();

}  // namespace
