// Images for the model tests: white canvases with black blocks, and the
// committed PNG fixtures read through OpenCV (tests only).
#pragma once

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstddef>
#include <string>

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

// An image file (PNG, JPEG …) as RGB through OpenCV; empty when it cannot
// be read. Tests, ocr_tool and the benchmark only.
inline RgbImage read_png(const std::string& path) {
  const cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
  RgbImage image;
  if (bgr.empty()) return image;
  image.width = static_cast<std::size_t>(bgr.cols);
  image.height = static_cast<std::size_t>(bgr.rows);
  image.pixels.resize(image.width * image.height * 3);
  for (int y = 0; y < bgr.rows; ++y) {
    for (int x = 0; x < bgr.cols; ++x) {
      const cv::Vec3b& p = bgr.at<cv::Vec3b>(y, x);
      uint8_t* dst = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
      dst[0] = p[2];
      dst[1] = p[1];
      dst[2] = p[0];
    }
  }
  return image;
}

}  // namespace ostrel::testing
