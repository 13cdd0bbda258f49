// The text of a scan or image read by OCR, with the page data behind it: the
// page images for the previews and the black-out export, the recognised boxes,
// and for every character of the text the box and character it was read from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/rgb_image.h"
#include "models/ocr_recognize.h"

namespace ostrel {

// One per character of `OcrText::text`. `has_pos` is 0 for a TAB, space or
// line break that the layout inserted; the other fields then mean nothing.
struct OcrCharRef {
  uint64_t has_pos = 0;
  uint64_t page = 0;  // 0-based page index
  uint64_t box = 0;   // index into that page's boxes
  uint64_t chr = 0;   // index into that box's trimmed text
  bool operator==(const OcrCharRef&) const = default;
};

struct OcrPage {
  RgbImage image;  // as given; box coordinates are on its deskewed copy, same size
  std::vector<OcrBox> boxes;
};

struct OcrText {
  std::string text;
  std::vector<OcrCharRef> chars;
  std::vector<OcrPage> pages;
};

}  // namespace ostrel
