// From recognised boxes to running page text and back: `layout_ocr_lines`
// groups a page's boxes into lines and paragraphs and remembers where every
// character came from; `span_x_range` gives the horizontal extent on the page
// of some characters of one box.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/ocr_detect.h"
#include "models/ocr_recognize.h"

namespace ostrel {

struct OcrLayout {
  std::string text;
  // One per character of `text`: (box index, character index into the box's
  // trimmed text), or none for an inserted TAB, space or line break.
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> chars;
};

OcrLayout layout_ocr_lines(const std::vector<OcrBox>& boxes);

// Characters a..b (either order, both included) of the box's trimmed text:
// left and right edges from the character centres when the box has them,
// estimated from character weights otherwise; y0 and y1 are the box's.
PixelBox span_x_range(const OcrBox& box, std::size_t a, std::size_t b);

// 0.55 for ASCII and half-width forms, 1.0 for every other character.
double ocr_char_weight(char32_t c);

}  // namespace ostrel
