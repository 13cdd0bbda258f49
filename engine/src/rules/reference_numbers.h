// Case, document and serial numbers, codes, URLs, names in Latin capitals
// and building runs (detect_reference_numbers in blocks.h).
#pragma once

#include <string_view>

namespace ostrel {

// Capitalised words that never belong to a person name written in
// capitals; one text, words separated by single spaces.
extern const std::string_view CAPITAL_STOP_WORDS;

}  // namespace ostrel
