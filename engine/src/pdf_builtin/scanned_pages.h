// Page images of a scanned PDF without PDFium: the largest image of every
// page, decoded by its filter and turned to the page's orientation. Nothing
// is rendered; text and vector graphics are not part of the result.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "image/rgb_image.h"

namespace ostrel {

struct ScanLimits {
  // One page image, W × H × 3.
  uint64_t raster_bytes = uint64_t{512} << 20;
  // All page images of one document together.
  uint64_t total_bytes = uint64_t{4} << 30;
};

Result<std::vector<RgbImage>> extract_scanned_pages(std::string_view bytes);
Result<std::vector<RgbImage>> extract_scanned_pages(std::string_view bytes,
                                                    const ScanLimits& limits);

}  // namespace ostrel
