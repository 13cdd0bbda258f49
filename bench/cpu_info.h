// The processor a benchmark ran on, for its report: figures of one CPU do
// not hold on another (the name model's kernels differ with AVX2, AVX-512
// and VNNI), so every benchmark says which one gave them.
#pragma once

#include <string>

namespace ostrel::bench {

// The model name of the first processor in /proc/cpuinfo; "unknown" when
// it cannot be read.
std::string cpu_model();

// The vector extensions among its flags that the engine's kernels can use,
// space-separated in a fixed order ("sse4_2 avx avx2 fma avx512f ..."); "none"
// when it has none of them or cannot be read.
std::string cpu_vector_flags();

}  // namespace ostrel::bench
