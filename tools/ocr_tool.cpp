// Reads an image with the OCR models and prints what it found:
//   ocr_tool IMAGE [PPOCR_DIR]
// One line per box: x0 y0 x1 y1 (pixels of the deskewed page), the score,
// then the text. The models come from PPOCR_DIR, else $OSTREL_MODELS/ppocr,
// else the models folder of this checkout. Errors go to standard error,
// exit code 1.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "../engine/src/models/tests/test_images.h"
#include "models/ocr_recognize.h"

#ifndef OSTREL_MODELS_DIR
#define OSTREL_MODELS_DIR "models"
#endif

namespace {

using namespace ostrel;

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
  const RgbImage image = ostrel::testing::read_png(argv[1]);
  if (image.pixels.empty()) {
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
