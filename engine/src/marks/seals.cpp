#include "marks/seals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/float_to_int.h"
#include "core/processors.h"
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

// The ring searches' threshold of darkness.
constexpr float kRingLeast = 0.82f;
// The half-ring search's share of samples inside the copy.
constexpr float kLeastHalfShare = 0.3f;
constexpr float kMostHalfShare = 0.95f;
// A ring is refused when the circle just outside it is darker than this,
// or the disc inside it (at 0.55 of its radius) darker than kInnerMost.
constexpr float kOuterMost = 0.35f;
constexpr float kInnerMost = 0.75f;

constexpr uint32_t kLeastRadius = 22;
constexpr uint32_t kMostRadius = 62;
constexpr std::size_t kRadii = (kMostRadius - kLeastRadius) / 2 + 1;
constexpr int64_t kCopyWidth = static_cast<int64_t>(kRingCopyWidth);
constexpr std::size_t kHalfWidth = kRingCopyWidth / 2;

// Sample i of the circle of radius q about (cx, cy) is pixel
// (trunc(cx + q·cos), trunc(cy + q·sin)) of the float sums. For one sample,
// the sum's column less cx is the same over runs of centre columns (it
// changes where the rounding of the sum does, and where a sum in (-1, 0)
// truncates to column 0): each run is worked out once, from the sums
// themselves.
struct ColumnRun {
  int32_t from = 0;  // centre columns from..to
  int32_t to = 0;
  int32_t shift = 0;  // sample column minus centre column
};

// The centre columns the searches use: half rings stand up to 4/5 of
// their radius beyond either edge.
constexpr int32_t kFirstCentre = -static_cast<int32_t>(4 * kMostRadius / 5) - 2;
constexpr int32_t kLastCentre = static_cast<int32_t>(kRingCopyWidth) - kFirstCentre;

struct Circle {
  std::array<float, kRingDirections> fx{};  // q·cos and q·sin, as the sums add them
  std::array<float, kRingDirections> fy{};
  std::array<std::vector<ColumnRun>, kRingDirections> columns;

  explicit Circle(float q) {
    const Directions& d = directions();
    for (std::size_t i = 0; i < kRingDirections; ++i) {
      fx[i] = q * d.cos[i];
      fy[i] = q * d.sin[i];
      for (int32_t cx = kFirstCentre; cx <= kLastCentre; ++cx) {
        const auto shift =
            static_cast<int32_t>(static_cast<int64_t>(static_cast<float>(cx) + fx[i]) - cx);
        std::vector<ColumnRun>& runs = columns[i];
        if (!runs.empty() && runs.back().shift == shift) {
          runs.back().to = cx;
        } else {
          runs.push_back({cx, cx, shift});
        }
      }
    }
  }

  int64_t row(int64_t cy, std::size_t i) const {
    return static_cast<int64_t>(static_cast<float>(cy) + fy[i]);
  }

  // The column of sample i about centre column cx.
  int64_t column(int64_t cx, std::size_t i) const {
    return static_cast<int64_t>(static_cast<float>(cx) + fx[i]);
  }
};

// The circles of the searches, the same for every page: the rings, the
// circles just outside them and the discs inside them, by radius.
struct Circles {
  std::vector<Circle> rings;
  std::vector<Circle> outers;
  std::vector<Circle> inners;
};

const Circles& circles() {
  static const Circles table = [] {
    Circles c;
    for (uint32_t r = kLeastRadius; r <= kMostRadius; r += 2) {
      const auto rf = static_cast<float>(r);
      c.rings.emplace_back(rf);
      c.outers.emplace_back(rf + 6.0f);
      c.inners.emplace_back(0.55f * rf);
    }
    return c;
  }();
  return table;
}

// The fewest dark samples of 72 whose share is above `most`, as the float
// division decides it: a circle with that many is refused however many of
// its samples fall outside the copy, since fewer inside only raise the share.
uint32_t darker_than(float most) {
  uint32_t k = 0;
  while (!(static_cast<float>(k) / static_cast<float>(kRingDirections) > most)) ++k;
  return k;
}

// Room past the end of the planes and the counts that add_bytes may read
// and write back unchanged.
constexpr std::size_t kSlack = 32;

#if defined(__x86_64__)
// 32 bytes of 0xff, then 32 of zero: the 32 bytes from 32 - n keep the
// first n lanes.
constexpr std::array<uint8_t, 64> kFirstLanes = [] {
  std::array<uint8_t, 64> lanes{};
  for (std::size_t i = 0; i < 32; ++i) lanes[i] = 0xff;
  return lanes;
}();

// The last piece is added in full and blended with what was there: the
// bytes past n are read (kSlack) and written back as they were.
__attribute__((target("avx2"))) void add_bytes_avx2(uint8_t* dst, const uint8_t* src,
                                                    std::size_t n) {
  std::size_t j = 0;
  for (; j + 32 <= n; j += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + j));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + j));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + j), _mm256_add_epi8(a, b));
  }
  if (j == n) return;
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + j));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + j));
  const __m256i keep =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFirstLanes.data() + 32 - (n - j)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + j),
                      _mm256_blendv_epi8(a, _mm256_add_epi8(a, b), keep));
}
#endif

// dst[j] += src[j] for j < n, 32 or 16 at a time where the processor can;
// no sum reaches 256 (a circle has 72 samples).
void add_bytes(uint8_t* dst, const uint8_t* src, std::size_t n, bool wide) {
  std::size_t j = 0;
#if defined(__x86_64__)
  if (wide) {
    add_bytes_avx2(dst, src, n);
    return;
  }
#else
  (void)wide;
#endif
#if defined(__SSE2__)
  for (; j + 16 <= n; j += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), _mm_add_epi8(a, b));
  }
#endif
  for (; j < n; ++j) dst[j] = static_cast<uint8_t>(dst[j] + src[j]);
}

// The dark and inside samples of the circles about the centres first,
// first + 2, ... up to last of one row.
struct RowCounts {
  int32_t first = 0;
  int32_t last = -1;
  bool none = false;  // no centre of the row can be a ring
  std::vector<uint8_t> dark;
  std::vector<uint8_t> inside;

  void reset(int32_t from, int32_t to) {
    first = from;
    last = to;
    none = false;
    dark.assign(size() + kSlack, 0);
  }

  std::size_t size() const {
    return static_cast<std::size_t>(last >= first ? (last - first) / 2 + 1 : 0);
  }
  std::size_t index(int64_t cx) const { return static_cast<std::size_t>((cx - first) / 2); }
  bool holds(int64_t cx) const { return cx >= first && cx <= last; }
};

class RingProbe {
 public:
  RingProbe(const std::vector<uint8_t>& mask, std::size_t height)
      : mask_(mask),
        height_(static_cast<int64_t>(height)),
        outer_refused_(darker_than(kOuterMost)),
        inner_refused_(darker_than(kInnerMost)),
        wide_(has_avx2()) {
    // The centres of a row are every other column: the mask is read as
    // its even and its odd columns apart, so that the samples of
    // neighbouring centres lie side by side.
    for (int plane = 0; plane < 2; ++plane) planes_[plane].resize(height * kHalfWidth + kSlack);
    blank_rows_.resize(height);
    for (std::size_t y = 0; y < height; ++y) {
      uint8_t any = 0;
      for (std::size_t x = 0; x < kRingCopyWidth; ++x) {
        const uint8_t dark = mask[y * kRingCopyWidth + x];
        planes_[x % 2][y * kHalfWidth + x / 2] = dark;
        any |= dark;
      }
      blank_rows_[y] = any ? 0 : 1;
    }
    // need_[n]: the fewest dark samples of n whose share is not below
    // kRingLeast, as the search's division decides it.
    for (std::size_t n = 1; n <= kRingDirections; ++n) {
      std::size_t k = 0;
      while (static_cast<float>(k) / static_cast<float>(n) < kRingLeast) ++k;
      need_[n] = k;
    }
    // The fewest dark samples any half ring needs: a third of its samples
    // or more lie inside the copy.
    half_least_ = need_[kRingDirections];
    for (std::size_t n = 1; n <= kRingDirections; ++n) {
      if (static_cast<float>(n) / static_cast<float>(kRingDirections) >= kLeastHalfShare) {
        half_least_ = std::min(half_least_, need_[n]);
      }
    }
  }

  // Counts the dark samples of the ring of radius index k about (cx, cy)
  // for every centre of `counts`, sample by sample along the row: each
  // sample adds a row of the mask, shifted, to the counts of all the
  // centres at once. Samples on rows without ink are light for every
  // centre: when there are so many that no centre can reach `least` dark
  // samples, nothing is counted and the row is marked `none`.
  void count_rings(int64_t cy, std::size_t k, RowCounts& counts, std::size_t least) const {
    const Circle& circle = circles().rings[k];
    std::size_t inked = 0;
    for (std::size_t i = 0; i < kRingDirections; ++i) {
      const int64_t y = circle.row(cy, i);
      if (y >= 0 && y < height_ && !blank_rows_[static_cast<std::size_t>(y)]) ++inked;
    }
    if (inked < least) {
      counts.none = true;
      return;
    }
    for (std::size_t i = 0; i < kRingDirections; ++i) {
      const int64_t y = circle.row(cy, i);
      if (y < 0 || y >= height_ || blank_rows_[static_cast<std::size_t>(y)]) continue;
      for_each_run(circle, i, counts, [&](int64_t column, std::size_t at, std::size_t n) {
        const std::vector<uint8_t>& plane = planes_[static_cast<std::size_t>(column & 1)];
        const uint8_t* in = plane.data() + y * static_cast<int64_t>(kHalfWidth) + column / 2;
        add_bytes(counts.dark.data() + at, in, n, wide_);
      });
    }
  }

  // The samples of the ring of radius index k inside the copy, for every
  // centre of `counts`: the same on every row of the half-ring search,
  // whose circles never reach past the top or the bottom.
  void count_inside(std::size_t k, RowCounts& counts) const {
    const Circle& circle = circles().rings[k];
    counts.inside.assign(counts.size(), 0);
    for (std::size_t i = 0; i < kRingDirections; ++i) {
      for_each_run(circle, i, counts, [&](int64_t, std::size_t at, std::size_t n) {
        for (std::size_t j = 0; j < n; ++j) ++counts.inside[at + j];
      });
    }
  }

  std::size_t whole_least() const { return need_[kRingDirections]; }
  std::size_t half_least() const { return half_least_; }

  // Whether `dark` of `inside` samples reach kRingLeast.
  bool dark_enough(uint32_t dark, uint32_t inside) const {
    return inside > 0 && dark >= need_[inside];
  }

  // A ring of radius index k about (cx, cy), `dark` of its `inside`
  // samples dark (dark enough): its score (ring darkness minus the
  // darkness just outside) when the circle just outside is light and the
  // disc inside is not filled.
  std::optional<float> ring_score(int64_t cx, int64_t cy, std::size_t k, uint32_t dark,
                                  uint32_t inside) const {
    const Tally outer = tally(cx, cy, circles().outers[k], outer_refused_);
    if (outer.stopped || outer.mean() > kOuterMost) return std::nullopt;
    const Tally inner = tally(cx, cy, circles().inners[k], inner_refused_);
    if (inner.stopped || (inner.inside > 0 && inner.mean() > kInnerMost)) return std::nullopt;
    return static_cast<float>(dark) / static_cast<float>(inside) - outer.mean();
  }

 private:
  struct Tally {
    uint32_t dark = 0;
    uint32_t inside = 0;
    bool stopped = false;
    float mean() const {
      return inside ? static_cast<float>(dark) / static_cast<float>(inside) : 0.0f;
    }
  };

  // The samples of one circle, read until `refused` of them are dark.
  Tally tally(int64_t cx, int64_t cy, const Circle& circle, uint32_t refused) const {
    Tally n;
    for (std::size_t i = 0; i < kRingDirections; ++i) {
      const int64_t x = circle.column(cx, i);
      const int64_t y = circle.row(cy, i);
      if (x < 0 || x >= kCopyWidth || y < 0 || y >= height_) continue;
      ++n.inside;
      n.dark += mask_[static_cast<std::size_t>(y * kCopyWidth + x)];
      if (n.dark >= refused) {
        n.stopped = true;
        return n;
      }
    }
    return n;
  }

  const std::vector<uint8_t>& mask_;
  int64_t height_;
  uint32_t outer_refused_;
  uint32_t inner_refused_;
  // The centres of `counts` whose sample i lies inside the copy, run by
  // run: visit(the first one's sample column, its index, how many) for
  // each run.
  template <typename Visit>
  static void for_each_run(const Circle& circle, std::size_t i, const RowCounts& counts,
                           const Visit& visit) {
    for (const ColumnRun& run : circle.columns[i]) {
      const int64_t shift = run.shift;
      int64_t from = std::max<int64_t>({run.from, counts.first, -shift});
      const int64_t to = std::min<int64_t>({run.to, counts.last, kCopyWidth - 1 - shift});
      from += (from - counts.first) & 1;  // the row's parity
      if (from > to) continue;
      visit(from + shift, counts.index(from), static_cast<std::size_t>((to - from) / 2 + 1));
    }
  }

  bool wide_;
  std::size_t half_least_ = 0;
  std::array<std::vector<uint8_t>, 2> planes_;  // the even and the odd columns
  std::vector<uint8_t> blank_rows_;             // 1 for a row without ink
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
  if (mask.size() < height * kRingCopyWidth) return {};
  const RingProbe probe(mask, height);
  const int64_t sh = static_cast<int64_t>(height);
  std::vector<RingHit> full;
  std::vector<RingHit> half;
  // Whole rings: centres 22 to 376 of every other row and column, radii
  // from 22 while the circle stays inside the copy.
  std::array<RowCounts, kRadii> rows;
  for (int64_t cy = 22; cy < sh - 22; cy += 2) {
    for (std::size_t k = 0; k < kRadii; ++k) {
      const int64_t r = kLeastRadius + 2 * static_cast<int64_t>(k);
      if (r > cy || cy + r >= sh) {
        rows[k].reset(0, -1);
        continue;
      }
      rows[k].reset(static_cast<int32_t>(std::max<int64_t>(22, r)),
                    static_cast<int32_t>(std::min<int64_t>(376, kCopyWidth - 1 - r)));
      probe.count_rings(cy, k, rows[k], probe.whole_least());
    }
    for (int64_t cx = 22; cx <= 376; cx += 2) {
      for (std::size_t k = 0; k < kRadii; ++k) {
        const RowCounts& row = rows[k];
        if (!row.holds(cx)) break;
        if (row.none) continue;
        const std::size_t at = row.index(cx);
        if (!probe.dark_enough(row.dark[at], kRingDirections)) continue;
        if (auto score = probe.ring_score(cx, cy, k, row.dark[at], kRingDirections)) {
          const auto r = static_cast<uint32_t>(kLeastRadius + 2 * k);
          full.push_back({*score, static_cast<int32_t>(cx), static_cast<uint32_t>(cy), r});
        }
      }
    }
  }
  // Half rings: centres about either side edge, a third to 95 % of the
  // circle inside the copy.
  RowCounts left;
  RowCounts right;
  for (std::size_t k = 0; k < kRadii; ++k) {
    const auto r = static_cast<uint32_t>(kLeastRadius + 2 * k);
    const std::vector<int32_t> centres = step_ring_samples(r);
    if (centres.empty()) continue;
    const int32_t ri = static_cast<int32_t>(r);
    left.reset(centres.front(), ri);
    right.reset(static_cast<int32_t>(kCopyWidth) - ri, centres.back());
    probe.count_inside(k, left);
    probe.count_inside(k, right);
    for (int64_t cy = r; cy < sh - r; cy += 2) {
      left.reset(left.first, left.last);
      right.reset(right.first, right.last);
      probe.count_rings(cy, k, left, probe.half_least());
      probe.count_rings(cy, k, right, probe.half_least());
      for (int32_t cx : centres) {
        const RowCounts& row = cx <= ri ? left : right;
        if (row.none) continue;
        const std::size_t at = row.index(cx);
        const uint32_t dark = row.dark[at];
        const uint32_t inside = row.inside[at];
        const float share = static_cast<float>(inside) / static_cast<float>(kRingDirections);
        if (share < kLeastHalfShare || share > kMostHalfShare || !probe.dark_enough(dark, inside))
          continue;
        if (auto score = probe.ring_score(cx, cy, k, dark, inside)) {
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
