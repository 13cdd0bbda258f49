#include "marks/qr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <opencv2/core.hpp>
#include <optional>

#include "core/float_to_int.h"
#include "image/image_codecs.h"
#include "image/resize.h"
#include "marks/seals.h"

namespace ostrel {
namespace {

// A grid mostly over white paper is a false find: more than 15 % of its rows
// carry almost no ink.
bool mostly_blank(const RgbImage& page, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  std::size_t blank_rows = 0;
  for (uint32_t y = y0; y < y1; ++y) {
    std::size_t dark = 0;
    const uint8_t* p = page.at(x0, y);
    for (uint32_t x = x0; x < x1; ++x, p += 3) {
      dark += 30 * p[0] + 59 * p[1] + 11 * p[2] < 12800 ? 1 : 0;
    }
    if (50 * dark < x1 - x0) ++blank_rows;
  }
  return 100 * blank_rows > 15 * std::size_t{y1 - y0};
}

uint32_t clip(float v, std::size_t limit) {
  return static_cast<uint32_t>(std::min<uint64_t>(saturate_to_u32(v), limit));
}

// ---- Small symbols ---------------------------------------------------------
// A code printed with modules of 2 or 3 page pixels is below what the
// detector reads on the page as a whole. Where that search finds nothing,
// the grey image is scanned for the symbol's finder patterns at such sizes
// (dark, light, dark three times as wide, light, dark, across and down),
// and each place where three of them meet is cut out of the page, enlarged
// and searched again. Pages without such patterns pay for the scan only.

// Modules of the patterns looked for, in pixels of the grey image.
constexpr float kSmallModuleMin = 1.0f;
constexpr float kSmallModuleMax = 4.5f;
// Modules of the enlarged cut-outs, in their own pixels.
constexpr float kSearchModule = 6.0f;
constexpr std::size_t kMaxCutouts = 8;
constexpr std::size_t kMaxCutoutSide = 1600;
// The largest module of the symbols a page is looked for: a symbol of 21
// modules across the whole grey image.
constexpr float kLargestModule = static_cast<float>(kQrSearchSide) / 21;

struct FinderHit {
  float x = 0, y = 0;  // centre, grey-image pixels
  float module = 0;
  int rows = 1;  // scan lines that met it
};

bool dark(uint8_t v) {
  return v < 128;
}

// Modules of the finder patterns a search looks for, in pixels of the grey
// image.
struct ModuleRange {
  float least = kSmallModuleMin;
  float most = kSmallModuleMax;
};

// Whether five runs (dark first) read 1:1:3:1:1; the module when they do.
std::optional<float> finder_ratio(const int* runs, ModuleRange range) {
  const int total = runs[0] + runs[1] + runs[2] + runs[3] + runs[4];
  const float m = static_cast<float>(total) / 7;
  if (m < range.least || m > range.most) return std::nullopt;
  for (int i : {0, 1, 3, 4}) {
    if (static_cast<float>(runs[i]) < 0.4f * m || static_cast<float>(runs[i]) > 1.8f * m + 0.5f) {
      return std::nullopt;
    }
  }
  if (static_cast<float>(runs[2]) < 2.0f * m || static_cast<float>(runs[2]) > 4.2f * m + 0.5f) {
    return std::nullopt;
  }
  return m;
}

// The vertical runs through (x, y), which lies in the middle dark run.
std::optional<float> vertical_finder(const std::vector<uint8_t>& luma, std::size_t w, std::size_t h,
                                     std::size_t x, std::size_t y, ModuleRange range,
                                     float& centre) {
  const auto at = [&](std::size_t row) { return dark(luma[row * w + x]); };
  if (!at(y)) return std::nullopt;
  const auto limit = static_cast<int>(6 * range.most);
  int up[3] = {0, 0, 0}, down[3] = {0, 0, 0};
  // Upwards: the rest of the middle run, the light one, the outer dark one.
  std::size_t row = y;
  for (int part = 0; part < 3; ++part) {
    const bool want_dark = part != 1;
    while (row > 0 && at(row - 1) == want_dark && up[part] < limit) {
      --row;
      ++up[part];
    }
    if (part == 0) ++up[0];  // the start row itself
    if (up[part] == 0 || row == 0) return std::nullopt;
  }
  row = y;
  for (int part = 0; part < 3; ++part) {
    const bool want_dark = part != 1;
    while (row + 1 < h && at(row + 1) == want_dark && down[part] < limit) {
      ++row;
      ++down[part];
    }
    if ((part > 0 && down[part] == 0) || row + 1 >= h) return std::nullopt;
  }
  const int runs[5] = {up[2], up[1], up[0] + down[0], down[1], down[2]};
  auto m = finder_ratio(runs, range);
  if (m) centre = static_cast<float>(y) + (static_cast<float>(down[0]) - (up[0] - 1)) / 2;
  return m;
}

std::vector<FinderHit> finder_patterns(const std::vector<uint8_t>& luma, std::size_t w,
                                       std::size_t h, ModuleRange range) {
  std::vector<FinderHit> hits;
  int runs[5];
  // A pattern's middle is three modules, at least three rows, high: every
  // other row meets it.
  for (std::size_t y = 0; y < h; y += 2) {
    const uint8_t* row = &luma[y * w];
    int filled = 0;
    for (std::size_t x = 0; x < w;) {
      const bool colour = dark(row[x]);
      std::size_t end = x + 1;
      if (!colour) {
        // Paper: eight light pixels (high bit set) at a time.
        std::uint64_t eight;
        while (end + 8 <= w && (std::memcpy(&eight, row + end, 8),
                                (eight & 0x8080808080808080ULL) == 0x8080808080808080ULL)) {
          end += 8;
        }
      }
      while (end < w && dark(row[end]) == colour) ++end;
      std::copy(runs + 1, runs + 5, runs);
      runs[4] = static_cast<int>(end - x);
      filled = std::min(filled + 1, 5);
      x = end;
      // Checked when a dark run ends with four runs before it.
      if (!colour || filled < 5) continue;
      const auto m = finder_ratio(runs, range);
      if (!m) continue;
      const std::size_t cx = end - runs[4] - runs[3] - runs[2] / 2 - 1;
      float cy = 0;
      const auto mv = vertical_finder(luma, w, h, cx, y, range, cy);
      if (!mv || *mv > 1.6f * *m || *m > 1.6f * *mv) continue;
      const float fx = static_cast<float>(cx);
      bool merged = false;
      for (FinderHit& hit : hits) {
        if (std::abs(hit.x - fx) < 2 * hit.module && std::abs(hit.y - cy) < 2 * hit.module) {
          ++hit.rows;
          merged = true;
          break;
        }
      }
      if (!merged && hits.size() < 4096) hits.push_back({fx, cy, (*m + *mv) / 2, 1});
    }
  }
  return hits;
}

// Whether two finder patterns of one size lie as two corners of a symbol
// do, of any version (14 to 170 modules apart, allowing for slack): a page
// without such a pair holds no symbol the detector could find, for each of
// its symbols has three. A pattern counts when two scan lines met it, as
// every pattern of a module the detector can read is met (its middle is
// three modules high, the lines two pixels apart); strokes of text that
// read 1:1:3:1:1 by chance are met by one.
bool finder_pair(const std::vector<FinderHit>& all) {
  std::vector<FinderHit> hits;
  for (const FinderHit& h : all) {
    if (h.rows >= 2) hits.push_back(h);
  }
  for (std::size_t a = 0; a < hits.size(); ++a) {
    for (std::size_t b = a + 1; b < hits.size(); ++b) {
      const FinderHit& p = hits[a];
      const FinderHit& q = hits[b];
      if (p.module > 2.0f * q.module || q.module > 2.0f * p.module) continue;
      const float m = std::min(p.module, q.module);
      const float d = std::max(std::abs(p.x - q.x), std::abs(p.y - q.y));
      if (d >= 10 * m && d <= 200 * std::max(p.module, q.module)) return true;
    }
  }
  return false;
}

struct Cutout {
  float x0, y0, x1, y1;  // grey-image pixels
  float module;
};

// Places where three finder patterns of one size lie as a symbol's do:
// each region holds the three centres with room for the quiet zone.
std::vector<Cutout> small_symbol_regions(const std::vector<FinderHit>& all) {
  std::vector<FinderHit> hits;
  for (const FinderHit& h : all) {
    if (h.rows >= 2) hits.push_back(h);
  }
  std::vector<Cutout> regions;
  for (std::size_t a = 0; a < hits.size() && hits.size() <= 512; ++a) {
    for (std::size_t b = a + 1; b < hits.size(); ++b) {
      const FinderHit& p = hits[a];
      const FinderHit& q = hits[b];
      const float m = (p.module + q.module) / 2;
      if (p.module > 1.6f * q.module || q.module > 1.6f * p.module) continue;
      const float dx = std::abs(p.x - q.x), dy = std::abs(p.y - q.y);
      // Finder centres of versions 1 to 40 lie 14 to 170 modules apart.
      const float d = std::max(dx, dy);
      if (d < 12 * m || d > 180 * m) continue;
      Cutout c{std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y), m};
      // Two centres on one side: the symbol is square, so the region
      // covers the square on either side of them.
      const float side = std::hypot(dx, dy);
      c.x0 -= (dy > dx ? side : 0) + 9 * m;
      c.x1 += (dy > dx ? side : 0) + 9 * m;
      c.y0 -= (dx >= dy ? side : 0) + 9 * m;
      c.y1 += (dx >= dy ? side : 0) + 9 * m;
      bool joined = false;
      for (Cutout& r : regions) {
        if (c.x0 < r.x1 && r.x0 < c.x1 && c.y0 < r.y1 && r.y0 < c.y1) {
          r = {std::min(r.x0, c.x0), std::min(r.y0, c.y0), std::max(r.x1, c.x1),
               std::max(r.y1, c.y1), std::min(r.module, c.module)};
          joined = true;
          break;
        }
      }
      if (!joined) regions.push_back(c);
      if (regions.size() > kMaxCutouts) return {};  // a pattern of the page, not of codes
    }
  }
  return regions;
}

// Grids found in the enlarged cut-outs, in page pixels.
std::vector<QrGrid> small_symbol_grids(const RgbImage& page, const std::vector<uint8_t>& luma,
                                       std::size_t lw, std::size_t lh, float s) {
  std::vector<QrGrid> grids;
  for (const Cutout& c : small_symbol_regions(finder_patterns(luma, lw, lh, {}))) {
    const auto page_px = [&](float v, std::size_t limit) {
      return static_cast<std::size_t>(std::clamp(v * s, 0.0f, static_cast<float>(limit)));
    };
    const std::size_t x0 = page_px(c.x0, page.width), x1 = page_px(c.x1, page.width);
    const std::size_t y0 = page_px(c.y0, page.height), y1 = page_px(c.y1, page.height);
    if (x1 <= x0 + 8 || y1 <= y0 + 8) continue;
    float f = std::max(kSearchModule / (c.module * s), 1.0f);
    f = std::min(
        f, static_cast<float>(kMaxCutoutSide) / static_cast<float>(std::max(x1 - x0, y1 - y0)));
    if (f < 1.5f) continue;  // nothing the first search did not see
    const auto ow = static_cast<std::size_t>(static_cast<float>(x1 - x0) * f);
    const auto oh = static_cast<std::size_t>(static_cast<float>(y1 - y0) * f);
    const RgbImage cut = resize_region(page, x0, y0, x1 - x0, y1 - y0, ow, oh);
    for (QrGrid grid : detect_qr_grids(prepare_qr_luma(ow, oh, cut), ow, oh)) {
      for (QrCorner& corner : grid) {
        corner.x = static_cast<int32_t>(static_cast<float>(x0) + static_cast<float>(corner.x) / f);
        corner.y = static_cast<int32_t>(static_cast<float>(y0) + static_cast<float>(corner.y) / f);
      }
      grids.push_back(grid);
    }
  }
  return grids;
}

}  // namespace

std::vector<uint8_t> prepare_qr_luma(std::size_t width, std::size_t height,
                                     const RgbImage& shrunk) {
  std::vector<uint8_t> luma(width * height);
  for (std::size_t i = 0; i < luma.size(); ++i) {
    const uint8_t* p = &shrunk.pixels[3 * i];
    luma[i] = static_cast<uint8_t>((30 * p[0] + 59 * p[1] + 11 * p[2]) / 100);
  }
  return luma;
}

std::vector<QrGrid> detect_qr_grids(const std::vector<uint8_t>& luma, std::size_t width,
                                    std::size_t height) {
  std::vector<QrGrid> grids;
  if (width == 0 || height == 0 || luma.size() < width * height) return grids;
  const cv::Mat grey(static_cast<int>(height), static_cast<int>(width), CV_8UC1,
                     const_cast<uint8_t*>(luma.data()));
  std::vector<cv::Point2f> corners;
  // A detector failure counts as no grids.
  Result<bool> found = find_qr_corners(grey, corners);
  if (!found.ok() || !*found) return grids;
  for (std::size_t i = 0; i + 4 <= corners.size(); i += 4) {
    QrGrid grid;
    for (std::size_t k = 0; k < 4; ++k) {
      grid[k] = {static_cast<int32_t>(saturate_to_i32(corners[i + k].x)),
                 static_cast<int32_t>(saturate_to_i32(corners[i + k].y))};
    }
    grids.push_back(grid);
  }
  return grids;
}

std::vector<PixelBox> qr_boxes_from_grids(const RgbImage& page, const std::vector<QrGrid>& grids,
                                          float s) {
  std::vector<PixelBox> boxes;
  const std::size_t w = page.width;
  const std::size_t h = page.height;
  for (const QrGrid& grid : grids) {
    float min_x = static_cast<float>(grid[0].x) * s, max_x = min_x;
    float min_y = static_cast<float>(grid[0].y) * s, max_y = min_y;
    for (const QrCorner& c : grid) {
      min_x = std::min(min_x, static_cast<float>(c.x) * s);
      max_x = std::max(max_x, static_cast<float>(c.x) * s);
      min_y = std::min(min_y, static_cast<float>(c.y) * s);
      max_y = std::max(max_y, static_cast<float>(c.y) * s);
    }
    const uint32_t bx0 = saturate_to_u32(std::max(min_x, 0.0f));
    const uint32_t by0 = saturate_to_u32(std::max(min_y, 0.0f));
    const uint32_t bx1 = clip(max_x, w);
    const uint32_t by1 = clip(max_y, h);
    if (uint64_t{bx1} > uint64_t{bx0} + 8 && uint64_t{by1} > uint64_t{by0} + 8 &&
        mostly_blank(page, bx0, by0, bx1, by1)) {
      continue;
    }
    const float pad = std::max(0.08f * std::max(max_x - min_x, max_y - min_y), 4.0f);
    boxes.push_back({saturate_to_u32(std::max(min_x - pad, 0.0f)),
                     saturate_to_u32(std::max(min_y - pad, 0.0f)), clip(max_x + pad, w),
                     clip(max_y + pad, h)});
  }
  return boxes;
}

std::vector<PixelBox> find_qr_regions(const RgbImage& page) {
  return find_qr_regions(page, QrSearch::Any);
}

std::vector<PixelBox> find_qr_regions(const RgbImage& page, QrSearch search) {
  const std::size_t w = page.width;
  const std::size_t h = page.height;
  if (w == 0 || h == 0 || page.pixels.size() < w * h * 3) return {};
  const float s =
      std::max(static_cast<float>(std::max(w, h)) / static_cast<float>(kQrSearchSide), 1.0f);
  // A side that computes to 0 would hand OpenCV an empty image.
  const std::size_t sw = std::max<std::size_t>(saturate_to_u32(static_cast<float>(w) / s), 1);
  const std::size_t sh = std::max<std::size_t>(saturate_to_u32(static_cast<float>(h) / s), 1);
  std::vector<uint8_t> luma;
  if (sw == w && sh == h) luma = prepare_qr_luma(w, h, page);
  // On a page drawn by the PDF library a symbol is black on white: a page
  // without two finder patterns that could belong to one symbol is not
  // handed to the detector, which costs more than the rest of the export.
  // The patterns are looked for on the page as it is, before the shrunk
  // copy is made: a copy of a page's size costs as much to fault in as
  // the look.
  if (search == QrSearch::Rendered) {
    const std::vector<uint8_t> full = luma.empty() ? prepare_qr_luma(w, h, page) : luma;
    if (!finder_pair(finder_patterns(full, w, h, {kSmallModuleMin, kLargestModule * s}))) {
      return {};
    }
  }
  if (luma.empty()) luma = prepare_qr_luma(sw, sh, resize_triangle(page, sw, sh));
  std::vector<PixelBox> boxes = qr_boxes_from_grids(page, detect_qr_grids(luma, sw, sh), s);
  if (!boxes.empty()) return boxes;
  return qr_boxes_from_grids(page, small_symbol_grids(page, luma, sw, sh, s), 1.0f);
}

void blacken_qr_codes(RgbImage& page, QrSearch search) {
  for (const PixelBox& b : find_qr_regions(page, search)) {
    paint_black(page, b.x0, b.y0, b.x1, b.y1);
  }
}

}  // namespace ostrel
