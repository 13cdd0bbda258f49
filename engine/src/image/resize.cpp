#include "image/resize.h"

// No multiply and add here may become one fused multiply-add: the pixels
// are those of the plain loop, which rounds the product and the sum apart.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/allocator_policy.h"
#include "core/processors.h"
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

#if defined(__x86_64__)
// Eight bytes of a source row as floats; returns how many were done (a
// multiple of eight).
__attribute__((target("avx2"))) std::size_t bytes_to_floats_avx2(const uint8_t* src, std::size_t n,
                                                                 float* dst) {
  std::size_t c = 0;
  for (; c + 8 <= n; c += 8) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + c));
    _mm256_storeu_ps(dst + c, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)));
  }
  return c;
}

// The horizontal pass two output pixels at a time, one in each half: the
// taps both pixels have side by side, then the longer one's rest alone.
// Each half adds the products of its own pixel in the order of the
// one-pixel loop below. Returns how many pixels were done.
__attribute__((target("avx2"))) std::size_t horizontal_avx2(const Taps& across, const float* line,
                                                            std::size_t out_width, float* dst) {
  std::size_t i = 0;
  for (; i + 2 <= out_width; i += 2) {
    const float* w0 = &across.weights[across.offset[i]];
    const float* w1 = &across.weights[across.offset[i + 1]];
    const float* p0 = line + static_cast<std::size_t>(across.first[i]) * 3;
    const float* p1 = line + static_cast<std::size_t>(across.first[i + 1]) * 3;
    const uint32_t c0 = across.count[i];
    const uint32_t c1 = across.count[i + 1];
    const uint32_t both = std::min(c0, c1);
    __m256 sum = _mm256_setzero_ps();
    for (uint32_t k = 0; k < both; ++k) {
      const __m256 v = _mm256_set_m128(_mm_loadu_ps(p1 + k * 3), _mm_loadu_ps(p0 + k * 3));
      const __m256 w = _mm256_set_m128(_mm_set1_ps(w1[k]), _mm_set1_ps(w0[k]));
      sum = _mm256_add_ps(sum, _mm256_mul_ps(w, v));
    }
    __m128 s0 = _mm256_castps256_ps128(sum);
    __m128 s1 = _mm256_extractf128_ps(sum, 1);
    for (uint32_t k = both; k < c0; ++k) {
      s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_set1_ps(w0[k]), _mm_loadu_ps(p0 + k * 3)));
    }
    for (uint32_t k = both; k < c1; ++k) {
      s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_set1_ps(w1[k]), _mm_loadu_ps(p1 + k * 3)));
    }
    _mm_storeu_ps(dst + i * 3, s0);  // its fourth lane is overwritten by the next
    _mm_storeu_ps(dst + i * 3 + 3, s1);
  }
  return i;
}

// The vertical pass eight values at a time, each lane doing what
// store_bytes and the four-lane loop do; returns how many were done.
__attribute__((target("avx2"))) std::size_t vertical_avx2(const float* const* rows, const float* w,
                                                          uint32_t taps, std::size_t n,
                                                          uint8_t* dst) {
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256i top = _mm256_set1_epi32(255);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 sum = _mm256_setzero_ps();
    for (uint32_t k = 0; k < taps; ++k) {
      sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(w[k]), _mm256_loadu_ps(rows[k] + i)));
    }
    __m256i r = _mm256_cvttps_epi32(_mm256_add_ps(sum, half));
    r = _mm256_and_si256(r, _mm256_castps_si256(_mm256_cmp_ps(sum, half, _CMP_GE_OQ)));
    r = _mm256_min_epi32(r, top);
    const __m128i words =
        _mm_packus_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(words, words));
  }
  return i;
}
#endif

// Output rows [row_begin, row_end) of the resize. The horizontal pass runs
// one source row at a time into a small ring of the rows the current output
// row needs: the taps only move down, so each source row is filtered once
// per band, and the pass never holds the whole image as floats (a page
// would be tens of megabytes mapped afresh per call).
void resize_rows(const RgbImage& image, std::size_t x, std::size_t y, std::size_t width,
                 const Taps& across, const Taps& down, std::size_t out_width, std::size_t row_begin,
                 std::size_t row_end, uint8_t* out) {
  const std::size_t row_width = out_width * 3;
#if defined(__x86_64__)
  const bool wide = has_avx2();
#endif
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
#if defined(__x86_64__)
    if (wide) c = bytes_to_floats_avx2(src, line_width, line.data());
#endif
    for (; c + 4 <= line_width; c += 4) {
      Byte4 bytes;
      std::memcpy(&bytes, src + c, sizeof bytes);
      const Float4 v = __builtin_convertvector(bytes, Float4);
      std::memcpy(&line[c], &v, sizeof v);
    }
    for (; c < line_width; ++c) line[c] = static_cast<float>(src[c]);
    float* dst = row_in_ring(r);
    std::size_t i = 0;
#if defined(__x86_64__)
    if (wide) i = horizontal_avx2(across, line.data(), out_width, dst);
#endif
    for (; i < out_width; ++i) {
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
#if defined(__x86_64__)
    if (wide) i = vertical_avx2(rows.data(), w, taps, row_width, dst);
#endif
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
