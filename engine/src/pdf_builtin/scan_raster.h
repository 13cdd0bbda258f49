// Decoders for the image streams of scanned pages: JPEG through OpenCV,
// CCITT fax through libtiff, and raw samples. Every raster is checked
// against the image limit before anything is allocated for it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "image/rgb_image.h"

namespace ostrel {

// W × H × 3 may not pass 512 MiB; sizes of 0 or below are refused too.
inline constexpr uint64_t kMaxRasterBytes = uint64_t{512} << 20;
bool raster_size_ok(int64_t width, int64_t height);
// W × H in 64 bits, saturating; 0 when either side is 0 or below.
uint64_t raster_area(int64_t width, int64_t height);

// The frame size of a JPEG stream, from its SOF header; false when none.
bool jpeg_frame_size(std::string_view jpeg, int64_t& width, int64_t& height);
// JPEG bytes to RGB: the size error when the frame is too large, else the
// scan-JPEG error for data that does not decode.
Result<RgbImage> decode_scan_jpeg(std::string_view jpeg);

struct FaxParams {
  int64_t k = 0;
  int64_t columns = 1728;
  int64_t rows = 0;
  bool black_is_1 = false;
  bool end_of_line = false;
  bool byte_align = false;
};

// One row per decoded line, one byte a pixel: 255 white, 0 black. Rows
// decoded before a fault are kept; none gives the fax error.
Result<std::vector<std::vector<uint8_t>>> decode_fax_rows(std::string_view data,
                                                          const FaxParams& params);
RgbImage fax_rows_to_rgb(std::size_t width, std::size_t height,
                         const std::vector<std::vector<uint8_t>>& rows, bool black_is_1);

// Raw samples (after the standard filters) as RGB. `components` 0 means
// no colour-space name helped: the count is worked out from the data.
Result<RgbImage> raw_samples_to_rgb(std::string_view data, int64_t width, int64_t height,
                                    int64_t bits, int components);
// The bytes raw decoding reads at most, so decoding can stop there.
uint64_t raw_samples_needed(int64_t width, int64_t height, int64_t bits, int components);

}  // namespace ostrel
