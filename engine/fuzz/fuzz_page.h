// The page of the OCR fuzz targets, made from the input's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/rgb_image.h"

namespace ostrel::fuzz {

// A page of 1 + data[0] % side by 1 + data[1] % side pixels whose bytes
// repeat the input from its fourth byte on (size > 3). The page outlives
// the input: its pixels are rewritten, not allocated and filled anew, for
// each input.
inline const RgbImage& page_from_bytes(const uint8_t* data, std::size_t size, std::size_t side) {
  static RgbImage page;
  page.width = 1 + data[0] % side;
  page.height = 1 + data[1] % side;
  page.pixels.resize(page.width * page.height * 3);
  const uint8_t* body = data + 3;
  const std::size_t body_size = size - 3;
  for (std::size_t i = 0; i < page.pixels.size(); ++i) page.pixels[i] = body[i % body_size];
  return page;
}

}  // namespace ostrel::fuzz
