// Candidate runs of the suffix finder: 2 to 24 name characters (as few as
// possible) ending in an organisation suffix, then any number of further
// groups of up to 12 name characters (as many as possible) ending in a
// suffix. That is the leftmost-first match set of org_candidate_pattern();
// the scanner finds the same matches in linear time without backtracking.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "text/text_view.h"

namespace ostrel {

// Function words, pronouns and punctuation that never belong to a name.
bool is_org_boundary_char(char32_t c);

// The pattern the scanner is equivalent to (kept for tests and tools).
const std::string& org_candidate_pattern();

// [start, end) character ranges of the successive non-overlapping matches.
std::vector<std::pair<std::size_t, std::size_t>> find_org_candidates(const TextView& view);

}  // namespace ostrel
