// Layout repair: a copy of a text without the spaces and line breaks that
// letter-spaced titles, wrapped sentences and numbers split over two lines
// put into entities, with a map back to the input positions. Characters are
// only ever dropped, never added or reordered.
//
// The repair reads and writes UTF-8. Given only the text, it decodes one
// line at a time and holds the characters of two lines, never of the whole
// text; given the text's view, it reads the characters the view already
// holds instead of decoding them again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_view.h"

namespace ostrel {

// The input position of each character of a repaired text. Since characters
// are only dropped, the positions form runs of consecutive numbers, one run
// per place where something was dropped; only the runs are kept.
class PositionMap {
 public:
  struct Run {
    uint32_t start;  // position in the repaired text
    uint32_t input;  // its position in the input
  };

  // Appends `count` characters standing at input positions `input`,
  // `input` + 1, …; input positions must rise.
  void append_run(std::size_t input, std::size_t count);
  void push_back(std::size_t input) { append_run(input, 1); }

  std::size_t size() const { return size_; }
  // Input position of character `i` of the repaired text (i < size()).
  std::size_t operator[](std::size_t i) const;
  // Run 0 starts at 0; every later run starts right after a drop.
  const std::vector<Run>& runs() const { return runs_; }
  std::vector<std::size_t> positions() const;  // every entry, for tests

 private:
  std::vector<Run> runs_;
  std::size_t size_ = 0;
};

// `outer` maps into the input of `inner`: the map from outer's text to
// inner's input.
PositionMap compose(const PositionMap& outer, const PositionMap& inner);

struct NormalizedText {
  std::string text;
  PositionMap map;  // per character of `text`; strictly increasing
  // Where a dropped line break joined two lines: the position in `text` of
  // the next line's first character, rising.
  std::vector<std::size_t> joins;
};

// All of these take valid UTF-8.

// Letter-spacing repair always; with `layout` also the joining of wrapped
// lines. None when nothing was dropped.
std::optional<NormalizedText> normalize_layout(std::string_view text, bool layout);

// Whether the text looks like wrapped lines separated by blank lines: at
// least 8 paragraphs and at least 60 % of them ending in a CJK ideograph or
// an ASCII letter or digit rather than punctuation.
bool has_blank_line_wrapping(std::string_view text);

// Each newline followed by blank lines (and the next line's indentation)
// becomes a single newline.
NormalizedText collapse_blank_lines(std::string_view text);

// The repaired text the detection pass runs its second pass on, or none
// when there is nothing to repair.
std::optional<NormalizedText> repair_layout(std::string_view text, bool layout);
// The same from the view of the text.
std::optional<NormalizedText> repair_layout(const TextView& view, bool layout);

}  // namespace ostrel
