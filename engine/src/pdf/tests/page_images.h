// Synthetic page pictures for the seal, QR and black-out tests, drawn with
// OpenCV straight into an RgbImage (colours are given as R, G, B).
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <string>

#include "image/rgb_image.h"

namespace ostrel::testing {

inline RgbImage white_page(std::size_t w, std::size_t h) {
  return RgbImage{w, h, std::vector<uint8_t>(w * h * 3, 255)};
}

// A view of the image's pixels; drawing on it draws on the image.
inline cv::Mat canvas(RgbImage& image) {
  return cv::Mat(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC3,
                 image.pixels.data());
}

inline const cv::Scalar kSealRed(200, 30, 30);
inline const cv::Scalar kBlack(0, 0, 0);

// A QR symbol holding `text`, each module `module` pixels, with its top-left
// quiet-zone corner at (x, y).
inline void draw_qr(RgbImage& image, int x, int y, int module, const std::string& text) {
  cv::Mat symbol;
  cv::QRCodeEncoder::create()->encode(text, symbol);
  cv::Mat big;
  cv::resize(symbol, big, cv::Size(), module, module, cv::INTER_NEAREST);
  cv::Mat rgb;
  cv::cvtColor(big, rgb, cv::COLOR_GRAY2RGB);
  rgb.copyTo(canvas(image)(cv::Rect(x, y, rgb.cols, rgb.rows)));
}

// The side in pixels of the symbol draw_qr makes.
inline int qr_side(int module, const std::string& text) {
  cv::Mat symbol;
  cv::QRCodeEncoder::create()->encode(text, symbol);
  return symbol.cols * module;
}

inline double mean_luma(const RgbImage& image, std::size_t x0, std::size_t y0, std::size_t x1,
                        std::size_t y1) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t y = y0; y < y1 && y < image.height; ++y) {
    for (std::size_t x = x0; x < x1 && x < image.width; ++x) {
      const uint8_t* p = image.at(x, y);
      sum += (30.0 * p[0] + 59.0 * p[1] + 11.0 * p[2]) / 100.0;
      ++n;
    }
  }
  return n ? sum / static_cast<double>(n) : 255.0;
}

inline bool all_black(const RgbImage& image, std::size_t x0, std::size_t y0, std::size_t x1,
                      std::size_t y1) {
  for (std::size_t y = y0; y < y1; ++y) {
    for (std::size_t x = x0; x < x1; ++x) {
      const uint8_t* p = image.at(x, y);
      if (p[0] || p[1] || p[2]) return false;
    }
  }
  return true;
}

}  // namespace ostrel::testing
