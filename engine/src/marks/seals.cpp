#include "marks/seals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "core/float_to_int.h"
#include "image/resize.h"

namespace ostrel {
namespace {

bool strict_red(int r, int g, int b) {
  return r > 140 && r - g > 50 && r - b > 40;
}

bool lenient_red(int r, int g, int b) {
  return strict_red(r, g, b) || (r > 170 && r - g > 25 && r - b > 15);
}

struct Cells {
  std::size_t cols = 0;
  std::size_t rows = 0;
  std::vector<uint8_t> red;  // row-major
};

// Stage 1: a cell is red when at least 4 % of its pixels are; cells in the
// bands along the side edges take paler reds, since a seal cut by the edge
// is often printed faintly there.
Cells red_cells(const RgbImage& page) {
  const std::size_t w = page.width;
  const std::size_t h = page.height;
  Cells cells;
  cells.cols = (w + kSealCell - 1) / kSealCell;
  cells.rows = (h + kSealCell - 1) / kSealCell;
  cells.red.assign(cells.cols * cells.rows, 0);
  const std::size_t m = static_cast<std::size_t>(0.08f * static_cast<float>(w));
  for (std::size_t row = 0; row < cells.rows; ++row) {
    const std::size_t y0 = row * kSealCell;
    const std::size_t y1 = std::min(y0 + kSealCell, h);
    for (std::size_t col = 0; col < cells.cols; ++col) {
      const std::size_t x0 = col * kSealCell;
      const std::size_t x1 = std::min(x0 + kSealCell, w);
      const bool edge_band = x0 + kSealCell > w - m || x0 < m;
      std::size_t count = 0;
      for (std::size_t y = y0; y < y1; ++y) {
        const uint8_t* p = page.at(x0, y);
        for (std::size_t x = x0; x < x1; ++x, p += 3) {
          const bool red = edge_band ? lenient_red(p[0], p[1], p[2]) : strict_red(p[0], p[1], p[2]);
          count += red ? 1 : 0;
        }
      }
      cells.red[row * cells.cols + col] = 25 * count >= (x1 - x0) * (y1 - y0) ? 1 : 0;
    }
  }
  return cells;
}

bool overlaps(const PixelBox& a, const PixelBox& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// The 72 directions of the ring tests, computed once.
struct Directions {
  std::array<float, kRingDirections> cos{};
  std::array<float, kRingDirections> sin{};
};

const Directions& directions() {
  static const Directions table = [] {
    Directions d;
    for (std::size_t i = 0; i < kRingDirections; ++i) {
      const float t = (static_cast<float>(i) * 6.2831855f) / static_cast<float>(kRingDirections);
      d.cos[i] = std::cos(t);
      d.sin[i] = std::sin(t);
    }
    return d;
  }();
  return table;
}

struct CircleMean {
  float mean = 0;
  std::size_t inside = 0;
};

// The ring searches' threshold of darkness.
constexpr float kRingLeast = 0.82f;

class RingProbe {
 public:
  RingProbe(const std::vector<uint8_t>& mask, std::size_t height)
      : mask_(mask), height_(static_cast<int64_t>(height)), sums_((height + 1) * kStride, 0) {
    for (std::size_t y = 0; y < height; ++y) {
      uint32_t row = 0;
      for (std::size_t x = 0; x < kRingCopyWidth; ++x) {
        row += mask[y * kRingCopyWidth + x];
        sums_[(y + 1) * kStride + x + 1] = sums_[y * kStride + x + 1] + row;
      }
    }
    // need_[n]: the fewest dark samples of n whose share is not below
    // kRingLeast, as the division in `sample` decides it.
    for (std::size_t n = 1; n <= kRingDirections; ++n) {
      std::size_t k = 0;
      while (static_cast<float>(k) / static_cast<float>(n) < kRingLeast) ++k;
      need_[n] = k;
    }
  }

  // Whether a quarter-side arc of the circle at radius r, 13 of its 72
  // samples, lies on light pixels only, inside the copy: such a circle
  // cannot reach kRingLeast (at most 59 of 72 dark), whichever of the
  // searches asks. Each arc's samples lie in a box found from the centre
  // and radius alone, read from the sums at once; most centres of a page,
  // in its margins and between its lines, are settled so.
  bool light_arc(int64_t cx, int64_t cy, int64_t r) const {
    const int64_t a = (r + 1) / 2;                                           // ≥ r·cos 60°
    const int64_t b = static_cast<int64_t>(static_cast<float>(r) * 0.866f);  // ≤ r·sin 60°
    return empty(cx - a - 1, cy - r - 1, cx + a + 1, cy - b + 1) ||          // 240° to 300°
           empty(cx - a - 1, cy + b - 1, cx + a + 1, cy + r + 1) ||          // 60° to 120°
           empty(cx - r - 1, cy - a - 1, cx - b + 1, cy + a + 1) ||          // 150° to 210°
           empty(cx + b - 1, cy - a - 1, cx + r + 1, cy + a + 1);            // 330° to 30°
  }

  CircleMean mean(float cx, float cy, float q) const {
    return sample(cx, cy, q, 0.0f).value_or(CircleMean{});
  }

  // The mean at radius q, or nothing as soon as it can no longer reach
  // `least`. Most centres of a page lie in white space or in text, where a
  // dozen light samples settle it: the search then reads a fraction of the
  // samples and still decides exactly as the whole mean would.
  std::optional<CircleMean> sample(float cx, float cy, float q, float least) const {
    const Directions& d = directions();
    std::size_t inside = 0;
    std::size_t dark = 0;
    for (std::size_t i = 0; i < kRingDirections; ++i) {
      // Truncation toward zero: -0.5 lands on column 0.
      const int64_t x = static_cast<int64_t>(cx + q * d.cos[i]);
      const int64_t y = static_cast<int64_t>(cy + q * d.sin[i]);
      if (x < 0 || x >= static_cast<int64_t>(kRingCopyWidth) || y < 0 || y >= height_) continue;
      ++inside;
      const uint8_t hit =
          mask_[static_cast<std::size_t>(y) * kRingCopyWidth + static_cast<std::size_t>(x)];
      dark += hit;
      if (!hit && least > 0.0f) {
        // Even if every sample left were inside and dark, the mean would
        // stay below `least` (division rounds monotonically).
        const std::size_t left = kRingDirections - 1 - i;
        const bool short_of =
            least == kRingLeast
                ? dark + left < need_[inside + left]
                : static_cast<float>(dark + left) / static_cast<float>(inside + left) < least;
        if (short_of) return std::nullopt;
      }
    }
    return CircleMean{inside ? static_cast<float>(dark) / static_cast<float>(inside) : 0.0f,
                      inside};
  }

  // A dark ring with light outside and no filled disc inside; the score
  // when it is one.
  std::optional<float> ring_score(float cx, float cy, uint32_t r, float ring) const {
    const float rf = static_cast<float>(r);
    const float outer = mean(cx, cy, rf + 6.0f).mean;
    const CircleMean inner = mean(cx, cy, 0.55f * rf);
    if (outer > 0.35f || (inner.inside > 0 && inner.mean > 0.75f)) return std::nullopt;
    return ring - outer;
  }

 private:
  static constexpr std::size_t kStride = kRingCopyWidth + 1;

  // No dark pixel in columns x0..x1 and rows y0..y1 (inclusive), a box
  // wholly inside the copy; false for a box that is not.
  bool empty(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const {
    if (x0 < 0 || y0 < 0 || x1 >= static_cast<int64_t>(kRingCopyWidth) || y1 >= height_) {
      return false;
    }
    const auto at = [&](int64_t x, int64_t y) {
      return sums_[static_cast<std::size_t>(y) * kStride + static_cast<std::size_t>(x)];
    };
    return at(x1 + 1, y1 + 1) - at(x0, y1 + 1) - at(x1 + 1, y0) + at(x0, y0) == 0;
  }

  const std::vector<uint8_t>& mask_;
  int64_t height_;
  std::vector<uint32_t> sums_;  // sums_[y][x]: dark pixels above and left of (x, y)
  std::array<std::size_t, kRingDirections + 1> need_{};
};

// Strongest first (stable), then drop every hit whose circle overlaps one
// already kept.
std::vector<RingHit> keep_separate(std::vector<RingHit> hits) {
  std::stable_sort(hits.begin(), hits.end(),
                   [](const RingHit& a, const RingHit& b) { return a.score > b.score; });
  std::vector<RingHit> kept;
  for (const RingHit& h : hits) {
    const bool clear = std::all_of(kept.begin(), kept.end(), [&](const RingHit& k) {
      const double dx = static_cast<double>(h.cx) - k.cx;
      const double dy = static_cast<double>(h.cy) - k.cy;
      return std::sqrt(dx * dx + dy * dy) >= static_cast<double>(h.r) + k.r;
    });
    if (clear) kept.push_back(h);
  }
  return kept;
}

PixelBox unite(const PixelBox& a, const PixelBox& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace

RedClusters find_red_clusters(const RgbImage& page) {
  RedClusters out;
  const Cells cells = red_cells(page);
  const std::size_t w = page.width;
  const std::size_t h = page.height;
  const std::size_t least = std::max<std::size_t>(w / 16, 40) / kSealCell;
  const std::size_t edge = std::max<std::size_t>(1, w / 300);
  std::vector<uint8_t> visited(cells.red.size(), 0);
  std::vector<std::size_t> stack;
  for (std::size_t start = 0; start < cells.red.size(); ++start) {
    if (!cells.red[start] || visited[start]) continue;
    visited[start] = 1;
    stack.assign(1, start);
    std::size_t min_col = start % cells.cols, max_col = min_col;
    std::size_t min_row = start / cells.cols, max_row = min_row;
    std::size_t n = 0;
    while (!stack.empty()) {
      const std::size_t cell = stack.back();
      stack.pop_back();
      ++n;
      const std::size_t row = cell / cells.cols;
      const std::size_t col = cell % cells.cols;
      min_col = std::min(min_col, col);
      max_col = std::max(max_col, col);
      min_row = std::min(min_row, row);
      max_row = std::max(max_row, row);
      // A 5 × 5 neighbourhood bridges gaps of one cell.
      for (std::size_t r = row >= 2 ? row - 2 : 0; r <= std::min(row + 2, cells.rows - 1); ++r) {
        for (std::size_t c = col >= 2 ? col - 2 : 0; c <= std::min(col + 2, cells.cols - 1); ++c) {
          const std::size_t next = r * cells.cols + c;
          if (cells.red[next] && !visited[next]) {
            visited[next] = 1;
            stack.push_back(next);
          }
        }
      }
    }
    const std::size_t cols = max_col - min_col + 1;
    const std::size_t rows = max_row - min_row + 1;
    const bool good = cols >= least && rows >= least && n >= 12 &&
                      std::max(cols, rows) <= 3 * std::min(cols, rows);
    const bool side_edge =
        n >= 6 && rows >= least && (min_col <= edge || max_col + edge + 1 >= cells.cols);
    const PixelBox box{static_cast<uint32_t>(kSealCell * min_col),
                       static_cast<uint32_t>(kSealCell * min_row),
                       static_cast<uint32_t>(std::min(kSealCell * max_col + kSealCell, w)),
                       static_cast<uint32_t>(std::min(kSealCell * max_row + kSealCell, h))};
    // A narrow half seal at the page edge passes even when small or long.
    const bool seal = side_edge ? !(kSealCell * cols > w / 8 && !good) : good;
    (seal ? out.seals : out.fragments).push_back(box);
  }
  return out;
}

std::vector<uint8_t> dilated_dark_mask(const RgbImage& copy) {
  const std::size_t w = copy.width;
  const std::size_t h = copy.height;
  std::vector<uint8_t> dark(w * h, 0);
  for (std::size_t i = 0; i < w * h; ++i) {
    const uint8_t* p = &copy.pixels[3 * i];
    dark[i] = 30 * p[0] + 59 * p[1] + 11 * p[2] < 15000 ? 1 : 0;
  }
  // Read the original, write the copy: marks do not spread further.
  std::vector<uint8_t> grown = dark;
  for (std::size_t y = 1; y + 1 < h; ++y) {
    for (std::size_t x = 1; x + 1 < w; ++x) {
      if (!dark[y * w + x]) continue;
      grown[y * w + x - 1] = grown[y * w + x + 1] = 1;
      grown[(y - 1) * w + x] = grown[(y + 1) * w + x] = 1;
    }
  }
  return grown;
}

std::vector<int32_t> step_ring_samples(uint32_t r) {
  std::vector<int32_t> centres;
  centres.reserve(ring_samples_size_hint(r));
  const int32_t ri = static_cast<int32_t>(r);
  const int32_t a = (4 * ri) / 5;
  const int32_t w = static_cast<int32_t>(kRingCopyWidth);
  for (int32_t cx = -a; cx <= ri; cx += 2) centres.push_back(cx);
  for (int32_t cx = w - ri; cx <= w + a; cx += 2) centres.push_back(cx);
  return centres;
}

std::size_t ring_samples_size_hint(uint32_t r) {
  const std::size_t a = (4 * std::size_t{r}) / 5;
  return 2 * ((a + r) / 2 + 1);
}

RingHits find_rings(const std::vector<uint8_t>& mask, std::size_t height) {
  const RingProbe probe(mask, height);
  const int64_t sh = static_cast<int64_t>(height);
  std::vector<RingHit> full;
  std::vector<RingHit> half;
  for (int64_t cy = 22; cy < sh - 22; cy += 2) {
    for (int64_t cx = 22; cx <= 376; cx += 2) {
      for (int64_t r = 22; r <= 62; r += 2) {
        if (r > std::min(cx, cy) || cx + r >= 400 || cy + r >= sh) break;
        if (probe.light_arc(cx, cy, r)) continue;
        const float fx = static_cast<float>(cx);
        const float fy = static_cast<float>(cy);
        const auto at = probe.sample(fx, fy, static_cast<float>(r), kRingLeast);
        if (!at || at->mean < kRingLeast) continue;
        const float ring = at->mean;
        if (auto score = probe.ring_score(fx, fy, static_cast<uint32_t>(r), ring)) {
          full.push_back({*score, static_cast<int32_t>(cx), static_cast<uint32_t>(cy),
                          static_cast<uint32_t>(r)});
        }
      }
    }
  }
  for (uint32_t r = 22; r <= 62; r += 2) {
    const std::vector<int32_t> centres = step_ring_samples(r);
    for (int64_t cy = r; cy < sh - r; cy += 2) {
      for (int32_t cx : centres) {
        if (probe.light_arc(cx, cy, r)) continue;
        const float fx = static_cast<float>(cx);
        const float fy = static_cast<float>(cy);
        const auto at = probe.sample(fx, fy, static_cast<float>(r), kRingLeast);
        if (!at) continue;
        const float share = static_cast<float>(at->inside) / static_cast<float>(kRingDirections);
        if (share < 0.3f || share > 0.95f || at->mean < kRingLeast) continue;
        if (auto score = probe.ring_score(fx, fy, r, at->mean)) {
          half.push_back({*score, cx, static_cast<uint32_t>(cy), r});
        }
      }
    }
  }
  return {keep_separate(std::move(full)), keep_separate(std::move(half))};
}

std::vector<PixelBox> map_seal_rings_to_boxes(const std::vector<RingHit>& hits, float s,
                                              std::size_t width, std::size_t height) {
  std::vector<PixelBox> boxes;
  boxes.reserve(hits.size());
  const auto clip = [](float v, std::size_t limit) {
    return static_cast<uint32_t>(std::min<uint64_t>(saturate_to_u32(v), limit));
  };
  for (const RingHit& h : hits) {
    const float q = 1.12f * static_cast<float>(h.r) + 3.0f;
    const float cx = static_cast<float>(h.cx);
    const float cy = static_cast<float>(h.cy);
    boxes.push_back({clip((cx - q) * s, width), clip((cy - q) * s, height),
                     clip((cx + q) * s, width), clip((cy + q) * s, height)});
  }
  return boxes;
}

bool merge_near_seal_box(PixelBox& seal, uint32_t limit, uint32_t near,
                         std::vector<PixelBox>& fragments) {
  bool merged = false;
  for (auto it = fragments.begin(); it != fragments.end();) {
    const PixelBox& f = *it;
    const uint64_t n = near;
    const bool close = !(seal.x1 + n < f.x0) && !(f.x1 + n < seal.x0) && !(seal.y1 + n < f.y0) &&
                       !(f.y1 + n < seal.y0);
    const PixelBox both = unite(seal, f);
    if (close && both.x1 - both.x0 <= limit && both.y1 - both.y0 <= limit) {
      seal = both;
      it = fragments.erase(it);
      merged = true;
    } else {
      ++it;
    }
  }
  return merged;
}

std::vector<PixelBox> find_seal_regions(const RgbImage& page) {
  const std::size_t w = page.width;
  const std::size_t h = page.height;
  if (w == 0 || h == 0 || page.pixels.size() < w * h * 3) return {};
  RedClusters clusters = find_red_clusters(page);
  std::vector<PixelBox>& out = clusters.seals;

  if (w >= 200 && h >= 200) {
    const float s = static_cast<float>(w) / static_cast<float>(kRingCopyWidth);
    const std::size_t sh = std::max<std::size_t>(saturate_to_u32(static_cast<float>(h) / s), 1);
    const RgbImage copy = resize_triangle(page, kRingCopyWidth, sh);
    const RingHits hits = find_rings(dilated_dark_mask(copy), sh);
    for (const auto* list : {&hits.full, &hits.half}) {
      for (const PixelBox& box : map_seal_rings_to_boxes(*list, s, w, h)) {
        const bool clash = std::any_of(out.begin(), out.end(),
                                       [&](const PixelBox& o) { return overlaps(o, box); });
        if (!clash) out.push_back(box);
      }
    }
  }

  // Stage 4: red fragments beside a seal join it, while it stays within
  // 1.5 times its first larger side.
  std::vector<uint32_t> limits;
  std::vector<uint32_t> nears;
  for (const PixelBox& b : out) {
    const uint64_t side = std::max(b.x1 - b.x0, b.y1 - b.y0);
    limits.push_back(static_cast<uint32_t>(3 * side / 2));
    nears.push_back(static_cast<uint32_t>(3 * side / 2 / 3));
  }
  for (bool merged = true; merged && !clusters.fragments.empty();) {
    merged = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
      merged |= merge_near_seal_box(out[i], limits[i], nears[i], clusters.fragments);
    }
  }
  return out;
}

void paint_black(RgbImage& image, uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1) {
  x1 = std::min<uint64_t>(x1, image.width);
  y1 = std::min<uint64_t>(y1, image.height);
  if (x0 >= x1 || y0 >= y1) return;
  for (uint64_t y = y0; y < y1; ++y) {
    uint8_t* row = &image.pixels[(y * image.width + x0) * 3];
    std::fill(row, row + (x1 - x0) * 3, uint8_t{0});
  }
}

void blacken_seals(RgbImage& page) {
  for (const PixelBox& b : find_seal_regions(page)) {
    const uint32_t pad = std::max<uint32_t>(b.y1 >= b.y0 ? (b.y1 - b.y0) / 8 : 0, 1);
    paint_black(page, b.x0 > pad ? b.x0 - pad : 0, b.y0 > pad ? b.y0 - pad : 0,
                uint64_t{b.x1} + pad, uint64_t{b.y1} + pad);
  }
}

}  // namespace ostrel
