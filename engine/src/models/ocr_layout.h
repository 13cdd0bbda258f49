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

// The page as given and the copy a box was found on, which the reading
// turned about the page's centre by `skew` degrees (rotate_image) when the
// page lay askew. Positions are in pixels, continuous.
class SkewFrame {
 public:
  SkewFrame(std::size_t width, std::size_t height, float skew);
  bool turned() const { return turned_; }
  // A point of the turned copy on the page as given, and back.
  std::pair<float, float> to_page(float x, float y) const;
  std::pair<float, float> to_copy(float x, float y) const;

 private:
  float cx_ = 0;
  float cy_ = 0;
  float sin_ = 0;
  float cos_ = 1;
  bool turned_ = false;
};

// The pixels [x0, x1) × [y0, y1) of the turned copy as boxes of the page as
// given, of width × height pixels, that together cover them: on a page
// read askew a line of text runs aslant, so its stretch is cut into pieces
// short enough that each piece's upright box rises at most a quarter of
// its height along the slant. One box, the same, on a page read upright.
std::vector<PixelBox> boxes_on_page(const PixelBox& box, float skew, std::size_t width,
                                    std::size_t height);

// 0.55 for ASCII and half-width forms, 1.0 for every other character.
double ocr_char_weight(char32_t c);

}  // namespace ostrel
