// Short names of provincial and prefectural divisions, used to strip place
// prefixes from company names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The words, longest first, text order kept among words of equal length.
std::vector<std::u32string> build_region_abbreviations();
// Built once per process.
const std::vector<std::u32string>& region_abbreviations();

}  // namespace ostrel
