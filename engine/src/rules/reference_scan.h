// Start sets for the label-led patterns of the reference-number and
// identifier recognisers, walked with for_each_match_at_starts.
#pragma once

#include <string_view>

#include "rules/rule_context.h"

namespace ostrel {

// The characters with which the words of a "|"-separated list begin.
StartChars word_start_chars(std::string_view bar_list);

}  // namespace ostrel
