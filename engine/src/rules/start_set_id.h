// What names a start set and what a set may keep of its positions: the
// words start_sets.h declares its sets in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ostrel {

struct StartSetId {
  uint8_t bit;
};

// A set may keep only the positions i of its characters where
// `keep(chars, i)` holds (it may read any character of the text). The test
// is asked in the index's walk, while the characters around i are in
// cache: a block that asked it over the list afterwards would fetch them
// again from memory, one position at a time, on a large text.
using StartFilter = bool (*)(std::u32string_view chars, std::size_t i);

}  // namespace ostrel
