// Person names in forms the context blocks cannot see: masked by hand,
// with middle dots, and in the name lists of attendance lines.
#pragma once

#include "rules/blocks.h"

namespace ostrel {

RuleBlock detect_masked_names;
RuleBlock detect_dotted_names;
RuleBlock detect_attendance_names;

}  // namespace ostrel
