#include "image/resize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/allocator_policy.h"
#include "image/parallel_rows.h"

namespace ostrel {
namespace {

// The source taps of one output position: the first source index and the
// normalised weights of the following ones.
struct Taps {
  std::vector<uint32_t> first;
  std::vector<uint32_t> count;
  std::vector<std::size_t> offset;  // into weights
  std::vector<float> weights;
};

// Triangle kernel of radius 1, stretched by the reduction factor when
// shrinking; the sample centres sit at pixel centres.
Taps make_taps(std::size_t in, std::size_t out) {
  Taps taps;
  taps.first.resize(out);
  taps.count.resize(out);
  taps.offset.resize(out);
  const double ratio = static_cast<double>(in) / static_cast<double>(out);
  const double scale = std::max(ratio, 1.0);
  const double support = scale;
  for (std::size_t i = 0; i < out; ++i) {
    const double centre = (static_cast<double>(i) + 0.5) * ratio;
    const double lo = std::clamp(std::floor(centre - support), 0.0, static_cast<double>(in - 1));
    const double hi = std::clamp(std::ceil(centre + support), lo + 1, static_cast<double>(in));
    const auto left = static_cast<std::size_t>(lo);
    const auto right = static_cast<std::size_t>(hi);
    taps.offset[i] = taps.weights.size();
    double sum = 0;
    for (std::size_t j = left; j < right; ++j) {
      const double d = std::abs((static_cast<double>(j) + 0.5 - centre) / scale);
      const double w = d < 1 ? 1 - d : 0;
      taps.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    // Always at least one tap: the nearest pixel when every weight is 0.
    if (sum <= 0) {
      std::fill(taps.weights.begin() + static_cast<std::ptrdiff_t>(taps.offset[i]),
                taps.weights.end(), 0.0f);
      const std::size_t nearest = std::min(static_cast<std::size_t>(centre), in - 1);
      taps.weights[taps.offset[i] + (nearest - left)] = 1.0f;
      sum = 1;
    }
    for (std::size_t j = taps.offset[i]; j < taps.weights.size(); ++j) {
      taps.weights[j] = static_cast<float>(taps.weights[j] / sum);
    }
    taps.first[i] = static_cast<uint32_t>(left);
    taps.count[i] = static_cast<uint32_t>(right - left);
  }
  return taps;
}

// Four floats or ints at once (GCC and Clang vector extensions): each lane
// does exactly the float operations of the plain loop, in the same order,
// so the pixels are those of the one-at-a-time code.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));
using Byte4 = uint8_t __attribute__((vector_size(4)));

inline Float4 splat(float v) {
  return Float4{v, v, v, v};
}

// std::round then a clamp to 0…255, without the library call per byte: for
// v ≥ 0.5, v + 0.5 is exact or rounds within the same integer, so the
// truncation gives the rounded value; below 0.5 the answer is 0 (and
// v + 0.5 could round up to 1 for the float just below 0.5).
inline uint8_t to_byte(float v) {
  if (!(v >= 0.5f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(static_cast<int>(v + 0.5f));
}

// to_byte of four values (the sums stay far inside the int range).
inline void store_bytes(Float4 v, uint8_t* dst) {
  Int4 r = __builtin_convertvector(v + splat(0.5f), Int4);
  r &= (v >= splat(0.5f));
  const Int4 over = r > Int4{255, 255, 255, 255};
  r = (r & ~over) | (Int4{255, 255, 255, 255} & over);
  for (int l = 0; l < 4; ++l) dst[l] = static_cast<uint8_t>(r[l]);
}

// Output rows [row_begin, row_end) of the resize. The horizontal pass runs
// one source row at a time into a small ring of the rows the current output
// row needs: the taps only move down, so each source row is filtered once
// per band, and the pass never holds the whole image as floats (a page
// would be tens of megabytes mapped afresh per call).
void resize_rows(const RgbImage& image, std::size_t x, std::size_t y, std::size_t width,
                 const Taps& across, const Taps& down, std::size_t out_width, std::size_t row_begin,
                 std::size_t row_end, uint8_t* out) {
  const std::size_t row_width = out_width * 3;
  uint32_t window = 1;
  for (std::size_t j = row_begin; j < row_end; ++j) window = std::max(window, down.count[j]);
  // One spare float a row: the horizontal pass stores four lanes a pixel.
  const std::size_t ring_row = row_width + 1;
  std::vector<float> ring(static_cast<std::size_t>(window) * ring_row);
  std::size_t next_row = down.first[row_begin];  // the next source row to filter
  auto row_in_ring = [&](std::size_t r) { return &ring[(r % window) * ring_row]; };
  // The source row as floats, converted once rather than once per tap, with
  // one spare float so that the last pixel can be read four lanes wide.
  const std::size_t line_width = width * 3;
  std::vector<float> line(line_width + 1, 0.0f);
  auto filter_row = [&](std::size_t r) {
    const uint8_t* src = image.at(x, y + r);
    std::size_t c = 0;
    for (; c + 4 <= line_width; c += 4) {
      Byte4 bytes;
      std::memcpy(&bytes, src + c, sizeof bytes);
      const Float4 v = __builtin_convertvector(bytes, Float4);
      std::memcpy(&line[c], &v, sizeof v);
    }
    for (; c < line_width; ++c) line[c] = static_cast<float>(src[c]);
    float* dst = row_in_ring(r);
    for (std::size_t i = 0; i < out_width; ++i) {
      const float* w = &across.weights[across.offset[i]];
      const float* p = &line[static_cast<std::size_t>(across.first[i]) * 3];
      Float4 sum{};
      for (uint32_t k = 0; k < across.count[i]; ++k, p += 3) {
        Float4 v;  // the pixel's three channels and the next pixel's first
        std::memcpy(&v, p, sizeof v);
        sum += splat(w[k]) * v;
      }
      std::memcpy(dst + i * 3, &sum, sizeof sum);  // the fourth lane is overwritten next
    }
  };
  // Vertical pass, row by row so the rows are read in order, four bytes of
  // the output row at a time.
  std::vector<const float*> rows(window);
  for (std::size_t j = row_begin; j < row_end; ++j) {
    const std::size_t first = down.first[j];
    const std::size_t end = first + down.count[j];
    next_row = std::max(next_row, first);
    for (; next_row < end; ++next_row) filter_row(next_row);
    const float* w = &down.weights[down.offset[j]];
    const uint32_t taps = down.count[j];
    for (uint32_t k = 0; k < taps; ++k) rows[k] = row_in_ring(first + k);
    uint8_t* dst = out + j * row_width;
    std::size_t i = 0;
    for (; i + 4 <= row_width; i += 4) {
      Float4 sum{};
      for (uint32_t k = 0; k < taps; ++k) {
        Float4 v;
        std::memcpy(&v, rows[k] + i, sizeof v);
        sum += splat(w[k]) * v;
      }
      store_bytes(sum, dst + i);
    }
    for (; i < row_width; ++i) {
      float sum = 0;
      for (uint32_t k = 0; k < taps; ++k) sum += w[k] * rows[k][i];
      dst[i] = to_byte(sum);
    }
  }
}

}  // namespace

RgbImage resize_region(const RgbImage& image, std::size_t x, std::size_t y, std::size_t width,
                       std::size_t height, std::size_t out_width, std::size_t out_height,
                       std::size_t parts) {
  RgbImage out;
  out.width = out_width;
  out.height = out_height;
  if (out_width == 0 || out_height == 0) return out;
  if (width == 0 || height == 0) {
    out.pixels.assign(out_width * out_height * 3, 255);
    return out;
  }
  resize_large_list(out.pixels, out_width * out_height * 3);
  const Taps across = make_taps(width, out_width);
  const Taps down = make_taps(height, out_height);
  // Bands of fewer rows would spend more on starting threads and on the
  // source rows two bands share than they save.
  constexpr std::size_t kMinBand = 32;
  for_each_band(out_height, parts, kMinBand, [&](std::size_t begin, std::size_t end) {
    resize_rows(image, x, y, width, across, down, out_width, begin, end, out.pixels.data());
  });
  return out;
}

RgbImage resize_triangle(const RgbImage& image, std::size_t width, std::size_t height,
                         std::size_t parts) {
  return resize_region(image, 0, 0, image.width, image.height, width, height, parts);
}

}  // namespace ostrel
