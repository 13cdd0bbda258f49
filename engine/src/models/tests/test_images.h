// Images for the model tests: white canvases with black blocks, and the
// committed PNG fixtures read through the product's image decoder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>

#include "image/decode_image.h"
#include "image/rgb_image.h"

namespace ostrel::testing {

inline RgbImage canvas(std::size_t width, std::size_t height, uint8_t value = 255) {
  RgbImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(width * height * 3, value);
  return image;
}

// Paints columns x0..x1-1 of rows y0..y1-1.
inline void fill(RgbImage& image, std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1,
                 uint8_t value = 0) {
  for (std::size_t y = y0; y < std::min(y1, image.height); ++y) {
    for (std::size_t x = x0; x < std::min(x1, image.width); ++x) {
      uint8_t* p = &image.pixels[(y * image.width + x) * 3];
      p[0] = p[1] = p[2] = value;
    }
  }
}

// `image` pasted on a white canvas at (x, y).
inline RgbImage pasted(const RgbImage& image, std::size_t width, std::size_t height, std::size_t x,
                       std::size_t y) {
  RgbImage out = canvas(width, height);
  for (std::size_t r = 0; r < image.height && y + r < height; ++r) {
    for (std::size_t c = 0; c < image.width && x + c < width; ++c) {
      const uint8_t* src = image.at(c, r);
      uint8_t* dst = &out.pixels[((y + r) * width + x + c) * 3];
      std::copy(src, src + 3, dst);
    }
  }
  return out;
}

// An image file (PNG, JPEG …) as RGB through `decode_image`; empty when it
// cannot be read. Tests, ocr_tool and the benchmark.
inline RgbImage read_png(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto image = decode_image(bytes);
  return image ? std::move(image).value() : RgbImage{};
}

}  // namespace ostrel::testing
