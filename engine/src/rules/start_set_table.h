// The one table of the start sets the rule pass indexes, built from each
// set's maker (beside the rules that read the set) on first use. The index
// is handed it, so that the index stands below the rules.
#pragma once

#include "rules/start_index.h"

namespace ostrel {

const StartSetTable& start_set_table();

}  // namespace ostrel
