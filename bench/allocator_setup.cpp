// Every benchmark runs with the allocator policy the command-line tools set
// in their main functions. The server gives large blocks back instead (see
// allocator_policy.h); the benchmarks that stand for the server set its
// policy themselves, and bench/mask_file_scaling.sh measures through it.
#include "core/allocator_policy.h"

namespace {

const bool kPolicySet = ostrel::keep_large_blocks_in_heap();

}  // namespace
