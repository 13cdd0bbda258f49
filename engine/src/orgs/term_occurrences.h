// Every occurrence of many terms in one pass over a text: for each term,
// its non-overlapping occurrences from left to right, as a plain substring
// search per term would find them, but without one pass per term.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace ostrel {

// Byte offsets of the occurrences of terms[i] in result[i]; an empty term
// has none. The work is bounded by the text length times the longest term.
std::vector<std::vector<std::size_t>> find_term_occurrences(
    std::string_view text, const std::vector<std::string_view>& terms);

}  // namespace ostrel
