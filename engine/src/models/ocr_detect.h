// The first three stages of reading a page: deskew, text-box detection with
// the detection model, and the split of wide boxes whose words lie far
// apart. Coordinates are pixels of the deskewed page, origin top-left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/error.h"
#include "image/rgb_image.h"
#include "models/ocr_engine.h"

namespace ostrel {

// Columns x0..x1-1 and rows y0..y1-1 of the page.
struct PixelBox {
  uint32_t x0 = 0;
  uint32_t y0 = 0;
  uint32_t x1 = 0;
  uint32_t y1 = 0;
  bool operator==(const PixelBox&) const = default;
};

// The page's tilt in degrees, 0 when it has too little ink: the angle at
// which the dark pixels of a copy reduced to 1000 pixels fill rows most
// densely. `parts` > 1 spreads the work over that many threads; the angle
// is the same.
float estimate_skew(const RgbImage& image, std::size_t parts = 1);
// The page turned by `angle` degrees about its centre; what comes from
// outside the page is white. `parts` as for estimate_skew.
RgbImage rotate_image(const RgbImage& image, float angle, std::size_t parts = 1);

// The detection input size for a page (multiples of 32).
struct DetectionSize {
  std::size_t width = 0;
  std::size_t height = 0;
};
DetectionSize detection_size(std::size_t width, std::size_t height);

// The boxes of a probability map of map_width × map_height values for a
// page of page_width × page_height pixels, in detection order.
std::vector<PixelBox> boxes_from_probability_map(const float* map, std::size_t map_width,
                                                 std::size_t map_height, std::size_t page_width,
                                                 std::size_t page_height);

// The detection model's input for a page already resized to the detection
// size: planes B, G, R of (v / 255 − mean) / deviation.
std::vector<float> detection_tensor(const RgbImage& input, std::size_t parts = 1);

// Runs the detection model over the page; the steps around the run split
// their work into `parts` bands (0: ocr_session_threads()).
Result<std::vector<PixelBox>> detect_text_boxes(const OcrEngine& engine, const RgbImage& page,
                                                std::size_t parts = 0);

// detect_text_boxes in its two steps: the model's input made from the page,
// then the run, which no longer reads the page (its holder may let it go
// meanwhile) and lets the input go once the model is done with it.
struct DetectionInput {
  DetectionSize size;
  std::size_t page_width = 0;
  std::size_t page_height = 0;
  std::vector<float> tensor;
};
DetectionInput detection_input(const RgbImage& page, std::size_t parts = 0);
Result<std::vector<PixelBox>> run_detection(const OcrEngine& engine, DetectionInput& in);

// Every box at least three times wider than high is replaced by the pieces
// its ink falls into when blank gaps of 0.9 · height split it.
std::vector<PixelBox> split_wide_boxes(const RgbImage& page, const std::vector<PixelBox>& boxes);

}  // namespace ostrel
