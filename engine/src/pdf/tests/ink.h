// Where the ink of a page lies, for checking boxes and renders against an
// independent renderer (poppler's pdftoppm, installed by scripts/setup).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "image/rgb_image.h"

namespace ostrel::testing {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bounding box of pixels darker than mid-grey, in pixels (x1, y1 exclusive).
struct InkBox {
  std::size_t x0, y0, x1, y1;
};

inline std::optional<InkBox> ink_box(const RgbImage& image) {
  std::optional<InkBox> box;
  for (std::size_t y = 0; y < image.height; ++y) {
    for (std::size_t x = 0; x < image.width; ++x) {
      const uint8_t* p = image.at(x, y);
      if (p[0] + p[1] + p[2] >= 3 * 128) continue;
      if (!box) box = InkBox{x, y, x + 1, y + 1};
      box->x0 = std::min(box->x0, x);
      box->y0 = std::min(box->y0, y);
      box->x1 = std::max(box->x1, x + 1);
      box->y1 = std::max(box->y1, y + 1);
    }
  }
  return box;
}

// A binary PPM (P6, maxval 255) as an image.
inline std::optional<RgbImage> parse_ppm(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  std::size_t w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  if (magic != "P6" || maxval != 255) return std::nullopt;
  in.get();
  RgbImage image{w, h, std::vector<uint8_t>(w * h * 3)};
  in.read(reinterpret_cast<char*>(image.pixels.data()),
          static_cast<std::streamsize>(image.pixels.size()));
  if (!in) return std::nullopt;
  return image;
}

// Page `page` (from 0) rendered by pdftoppm at `dpi`, cut to the crop box as
// viewers show it.
inline std::optional<RgbImage> pdftoppm_page(const std::string& pdf, int page, int dpi) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("ostrel-pdftoppm-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto in = dir / "in.pdf";
  std::ofstream(in, std::ios::binary) << pdf;
  const std::string n = std::to_string(page + 1);
  const std::string cmd = "pdftoppm -cropbox -r " + std::to_string(dpi) + " -f " + n + " -l " + n +
                          " -singlefile " + in.string() + " " + (dir / "out").string();
  std::optional<RgbImage> image;
  if (std::system(cmd.c_str()) == 0) image = parse_ppm(read_file((dir / "out.ppm").string()));
  std::filesystem::remove_all(dir);
  return image;
}

}  // namespace ostrel::testing
