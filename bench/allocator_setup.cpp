// Every benchmark runs with the allocator policy the server and the tools
// set in their main functions, so that the figures are the product's.
#include "core/allocator_policy.h"

namespace {

const bool kPolicySet = ostrel::keep_large_blocks_in_heap();

}  // namespace
