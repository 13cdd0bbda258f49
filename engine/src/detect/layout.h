// Layout repair: a copy of a text without the spaces and line breaks that
// letter-spaced titles, wrapped sentences and numbers split over two lines
// put into entities, with a map back to the input positions. Characters are
// only ever dropped, never added or reordered.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

struct NormalizedText {
  std::string text;
  // Per character of `text`: its position in the input; strictly increasing.
  std::vector<std::size_t> map;
};

// Letter-spacing repair always; with `layout` also the joining of wrapped
// lines. None when nothing was dropped.
std::optional<NormalizedText> normalize_layout(std::u32string_view chars, bool layout);

// Whether the text looks like wrapped lines separated by blank lines: at
// least 8 paragraphs and at least 60 % of them ending in a CJK ideograph or
// an ASCII letter or digit rather than punctuation.
bool has_blank_line_wrapping(std::u32string_view chars);

// Each newline followed by blank lines (and the next line's indentation)
// becomes a single newline.
NormalizedText collapse_blank_lines(std::u32string_view chars);

// The repaired text the detection pass runs its second pass on, or none
// when there is nothing to repair.
std::optional<NormalizedText> repair_layout(std::u32string_view chars, bool layout);

}  // namespace ostrel
