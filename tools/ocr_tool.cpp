// Reads an image with the OCR models and prints what it found:
//   ocr_tool IMAGE [PPOCR_DIR]
// One line per box: x0 y0 x1 y1 (pixels of the deskewed page), the score,
// then the text. The models come from PPOCR_DIR, else $OSTREL_MODELS/ppocr,
// else the models folder of this checkout. Errors go to standard error,
// exit code 1.
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "models/ocr_recognize.h"

#ifndef OSTREL_MODELS_DIR
#define OSTREL_MODELS_DIR "models"
#endif

namespace {

using namespace ostrel;

// Until the shared image decoder is wired here, OpenCV reads the file.
bool read_image(const std::string& path, RgbImage& image) {
  const cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
  if (bgr.empty()) return false;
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
  return true;
}

std::string models_dir(int argc, char** argv) {
  if (argc > 2) return argv[2];
  if (const char* env = std::getenv("OSTREL_MODELS"); env && *env) {
    return std::string(env) + "/ppocr";
  }
  return std::string(OSTREL_MODELS_DIR) + "/ppocr";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: ocr_tool IMAGE [PPOCR_DIR]\n";
    return 2;
  }
  RgbImage image;
  if (!read_image(argv[1], image)) {
    std::cerr << "图片无法读取：" << argv[1] << "\n";
    return 1;
  }
  auto engine = load_ocr_engine(models_dir(argc, argv));
  if (!engine.ok()) {
    std::cerr << engine.error().full() << "\n";
    return 1;
  }
  auto boxes = ocr_recognize(*engine, image);
  if (!boxes.ok()) {
    std::cerr << boxes.error().full() << "\n";
    return 1;
  }
  for (const OcrBox& b : *boxes) {
    std::printf("%u %u %u %u %.3f %s\n", b.x0, b.y0, b.x1, b.y1, static_cast<double>(b.score),
                b.text.c_str());
  }
  return 0;
}
