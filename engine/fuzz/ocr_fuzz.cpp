// Fuzz target for the OCR geometry after the deskew: any bytes as a small
// page image and as a probability map, through the boxes of the map, the
// wide-box split, the crops of the recognition batches, the CTC decoding and
// the page layout of the read boxes. No model runs here. Besides "no crash,
// no hang, no leak" it checks that every box lies inside the page and is not
// empty. The deskew and the rotation have their own target,
// ocr_deskew_fuzz: their search over every dark pixel took most of the time
// here, whatever the input did to the boxes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_page.h"
#include "image/resize.h"
#include "models/ocr_detect.h"
#include "models/ocr_layout.h"
#include "models/ocr_recognize.h"
#include "text/unicode.h"

namespace {

using namespace ostrel;

void check_inside(const PixelBox& b, const RgbImage& page) {
  if (!(b.x0 < b.x1 && b.y0 < b.y1 && b.x1 <= page.width && b.y1 <= page.height)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const RgbImage& page = fuzz::page_from_bytes(data, size, 96);
  const std::size_t width = page.width;
  const std::size_t height = page.height;
  const uint8_t* body = data + 3;
  const std::size_t body_size = size - 3;

  // The same bytes as a probability map at half the page's size, which
  // like the page outlives the input.
  const std::size_t mw = (width + 1) / 2;
  const std::size_t mh = (height + 1) / 2;
  static std::vector<float> map;
  map.resize(mw * mh);
  for (std::size_t i = 0; i < map.size(); ++i)
    map[i] = static_cast<float>(body[i % body_size]) / 255.0f;
  const std::vector<PixelBox> boxes = boxes_from_probability_map(map.data(), mw, mh, width, height);
  for (const PixelBox& b : boxes) {
    check_inside(b, page);
    if (!(b.x0 + 2 < b.x1 && b.y0 + 2 < b.y1)) std::abort();
  }
  const std::vector<PixelBox> pieces = split_wide_boxes(page, boxes);
  for (const PixelBox& b : pieces) check_inside(b, page);

  // Every piece's crop width is checked; the crop itself is made for the
  // first piece of the first batch and one piece in 16, which ones chosen
  // by the third byte, so that any piece is cropped by some input. A crop
  // is 48 rows of up to 3200 pixels filtered from a few source pixels, the
  // same code whatever the box, and making all of them was most of the
  // time.
  const std::size_t crop_choice = data[2];
  bool first = true;
  for (const auto& batch : recognition_batches(pieces)) {
    if (batch.empty() || batch.size() > kRecBatch) std::abort();
    for (std::size_t k = 0; k < batch.size(); ++k) {
      const PixelBox& b = pieces[batch[k]];
      const std::size_t width = crop_width(b);
      if (width < 8 || width > 3200) std::abort();
      if (!first && (batch[k] + crop_choice) % 16 != 0) continue;
      first = false;
      const RgbImage crop =
          resize_region(page, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0, width, kRecHeight);
      if (crop.width != width || crop.height != kRecHeight) std::abort();
      if (crop.pixels.size() != width * kRecHeight * 3) std::abort();
    }
  }

  // The bytes as logits over a table of five classes.
  const std::vector<std::string> chars = {"", "a", "中", "bc", " "};
  const std::size_t classes = 6;  // one beyond the table
  const std::size_t steps = body_size / classes;
  std::vector<float> logits(steps * classes);
  for (std::size_t i = 0; i < logits.size(); ++i) logits[i] = static_cast<float>(body[i]) - 128.0f;
  const CtcResult decoded = ctc_decode(logits.data(), steps, classes, chars);
  if (!(decoded.score >= 0.0f && decoded.score <= 1.0f)) std::abort();
  const PixelBox box{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  const std::vector<float> xs = character_centres(decoded, steps, 320, 100, box);
  for (float x : xs) {
    if (x < 0 || x > static_cast<float>(width)) std::abort();
  }

  // The pieces read as the decoded text, laid out into a page: one source
  // per character, and characters' extents inside their boxes. An extent
  // costs a decoding of its box's whole text, so the first 16 characters
  // of a box, its last two and one in 256 between are measured (every
  // character made the check quadratic in the text, thousands of
  // characters a box). The boxes differ only in their place and in the
  // two ways of each: a leading space or not, centres or not. The first
  // six boxes hold every mix of the two, so the later ones have only their
  // first character and their last measured.
  std::vector<OcrBox> read;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    OcrBox b;
    b.text = i % 2 ? decoded.text : " " + decoded.text;
    if (i % 3 == 0) b.xs = xs;
    b.x0 = pieces[i].x0;
    b.y0 = pieces[i].y0;
    b.x1 = pieces[i].x1;
    b.y1 = pieces[i].y1;
    read.push_back(std::move(b));
  }
  const OcrLayout layout = layout_ocr_lines(read);
  if (layout.chars.size() != count_chars(layout.text)) std::abort();
  std::vector<std::size_t> box_chars;
  for (const OcrBox& b : read) box_chars.push_back(count_chars(b.text));
  for (const auto& source : layout.chars) {
    if (!source) continue;
    const OcrBox& b = read[source->first];
    const std::size_t index = source->second;
    const bool one_of_six = source->first < 6;
    const bool at_an_end =
        index < (one_of_six ? 16 : 1) || index + (one_of_six ? 2 : 1) >= box_chars[source->first];
    if (!at_an_end && !(one_of_six && index % 256 == 0)) continue;
    const PixelBox extent = span_x_range(b, source->second, 0);
    if (extent.x0 < b.x0 || extent.x1 > b.x1) std::abort();
  }
  return 0;
}
