// QR codes on a page image: located, never decoded. The grid search is
// OpenCV's detector on a grey copy at most 1600 pixels on its longer side;
// this file prepares its input and turns its grids into page boxes with a
// margin, dropping grids over mostly blank paper.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/rgb_image.h"
#include "models/ocr_detect.h"

namespace ostrel {

// How a page came to be: scanned or photographed (any contrast), or drawn
// by the PDF library (black on white, sharp), whose symbols show finder
// patterns at a fixed threshold: pages without them are not searched.
enum class QrSearch : uint8_t { Any, Rendered };

// Boxes in pixels of the page, margin included, in the detector's order.
std::vector<PixelBox> find_qr_regions(const RgbImage& page);
std::vector<PixelBox> find_qr_regions(const RgbImage& page, QrSearch search);

// Every QR box painted black.
void blacken_qr_codes(RgbImage& page, QrSearch search = QrSearch::Any);

// ---- The steps, for tests and the benchmark --------------------------------

inline constexpr std::size_t kQrSearchSide = 1600;

struct QrCorner {
  int32_t x = 0;
  int32_t y = 0;
};
// The four corners of one symbol's grid on the grey image, in no order.
using QrGrid = std::array<QrCorner, 4>;

// (30R + 59G + 11B) / 100 of every pixel of `shrunk`, which is width ×
// height.
std::vector<uint8_t> prepare_qr_luma(std::size_t width, std::size_t height, const RgbImage& shrunk);

// The detector's grids on a grey image; none when it fails.
std::vector<QrGrid> detect_qr_grids(const std::vector<uint8_t>& luma, std::size_t width,
                                    std::size_t height);

// Grids found on the grey copy (`s` page pixels per grey pixel) as page
// boxes: scaled, tested for blank paper on `page`, padded and clipped.
std::vector<PixelBox> qr_boxes_from_grids(const RgbImage& page, const std::vector<QrGrid>& grids,
                                          float s);

}  // namespace ostrel
