// Reads an image with the OCR models and prints what it found:
//   ocr_tool IMAGE [PPOCR_DIR]
//   ocr_tool --layout IMAGE [PPOCR_DIR]
// One line per box: x0 y0 x1 y1 (pixels of the deskewed page), the score,
// then the text. With --layout, the page text as a document gets it, the
// characters the layout inserted shown as [TAB], [SP] and [LF]. The models
// come from PPOCR_DIR, else $OSTREL_MODELS/ppocr, else the models folder of
// this checkout. Errors go to standard error, exit code 1.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "image/decode_image.h"
#include "models/ocr_pages.h"
#include "models/ocr_recognize.h"
#include "text/unicode.h"

#ifndef OSTREL_MODELS_DIR
#define OSTREL_MODELS_DIR "models"
#endif

namespace {

using namespace ostrel;

std::string models_dir(const std::vector<std::string>& args) {
  if (args.size() > 1) return args[1];
  if (const char* env = std::getenv("OSTREL_MODELS"); env && *env) {
    return std::string(env) + "/ppocr";
  }
  return std::string(OSTREL_MODELS_DIR) + "/ppocr";
}

// The page text with every inserted character made visible.
int print_layout(const OcrEngine& engine, RgbImage image) {
  std::vector<RgbImage> pages;
  pages.push_back(std::move(image));
  auto text = ocr_pages(std::move(pages), &engine, nullptr);
  if (!text.ok()) {
    std::cerr << text.error().full() << "\n";
    return 1;
  }
  const std::u32string chars = chars_from_utf8(text->text);
  std::string out;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (text->chars[i].has_pos) {
      append_utf8(out, chars[i]);
    } else if (chars[i] == U'\t') {
      out += "[TAB]";
    } else if (chars[i] == U' ') {
      out += "[SP]";
    } else {
      out += "[LF]\n";
    }
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool layout = !args.empty() && args.front() == "--layout";
  if (layout) args.erase(args.begin());
  if (args.empty() || args.size() > 2) {
    std::cerr << "usage: ocr_tool [--layout] IMAGE [PPOCR_DIR]\n";
    return 2;
  }
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    std::cerr << "图片无法读取：" << args[0] << "\n";
    return 1;
  }
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto decoded = decode_image(bytes);
  if (!decoded.ok()) {
    std::cerr << decoded.error().full() << "\n";
    return 1;
  }
  RgbImage image = std::move(decoded).value();
  auto engine = load_ocr_engine(models_dir(args));
  if (!engine.ok()) {
    std::cerr << engine.error().full() << "\n";
    return 1;
  }
  if (layout) return print_layout(*engine, std::move(image));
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
