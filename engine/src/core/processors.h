// How many threads the work that splits by pages or image bands may use:
// the processors this process may run on (its CPU affinity), at most 8.
// ONNX Runtime's sessions and the black-out's pages both ask here. And
// which vector instructions the processor runs.
#pragma once

#include <optional>

namespace ostrel {

// Processors this process may run on; none when the system does not say.
std::optional<long> available_processors();

// min(processors, 8), 4 when the number of processors is unknown.
int worker_threads(std::optional<long> processors);

// The worker threads of this process: worker_threads(available_processors()).
int worker_threads();

// Whether the processor runs AVX2 instructions (never off x86-64). Asked
// once; the kernels with an AVX2 body ask before each use.
bool has_avx2();

}  // namespace ostrel
