// The one raster type handed between the image stages: 8-bit RGB, rows from
// the top, 3 bytes a pixel, no padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrel {

struct RgbImage {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3

  const uint8_t* at(std::size_t x, std::size_t y) const { return &pixels[(y * width + x) * 3]; }
};

}  // namespace ostrel
