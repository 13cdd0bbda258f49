// Fuzz target for the deskew: any bytes as a small page image through the
// skew search and the rotation. No model runs here. Besides "no crash, no
// hang, no leak" it checks that the angle found lies within the search and
// that the turned page keeps the page's size.
//
// Pages are at most 48 pixels a side: the search scores 71 angles over
// every dark pixel, so its cost grows with the page's area, and every branch
// of the scoring (the 200 dark pixels it needs, rows scored a pixel at a
// time and rows split into runs of one bin) is met well within that size;
// a page of more than 1000 pixels a side, the one size that takes another
// branch, is the image tests' job. The boxes, crops, decoding and layout
// are fuzzed by ocr_fuzz.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_page.h"
#include "models/ocr_detect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace ostrel;
  if (size < 4) return 0;
  const RgbImage& page = fuzz::page_from_bytes(data, size, 48);
  const float angle = (static_cast<float>(data[2]) - 128.0f) / 16.0f;

  // The coarse search spans ±5°, the fine one ±0.2° about its choice.
  const float skew = estimate_skew(page);
  if (!(std::abs(skew) <= 5.21f)) std::abort();
  const RgbImage turned = rotate_image(page, angle);
  if (turned.width != page.width || turned.height != page.height) std::abort();
  if (turned.pixels.size() != page.pixels.size()) std::abort();
  return 0;
}
