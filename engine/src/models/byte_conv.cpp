#include "models/byte_conv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "core/processors.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ostrel {
namespace {

std::size_t round_up(std::size_t n, std::size_t step) {
  return (n + step - 1) / step * step;
}

// Output channels a pass keeps in registers: eight blocks of eight sums.
// Its loops over the blocks are unrolled, so that the sums stay there.
constexpr std::size_t kBlocksAtOnce = 8;

// One requantised byte, as the runtime's scalar steps make it.
uint8_t requantised(int32_t sum, float scale, uint8_t y_zero) {
  float v = static_cast<float>(sum) * scale;
  v = std::max(v, static_cast<float>(0 - static_cast<int>(y_zero)));
  v = std::min(v, static_cast<float>(255 - static_cast<int>(y_zero)));
  return static_cast<uint8_t>(static_cast<int>(std::nearbyint(v)) + y_zero);
}

// The convolution one sum at a time, in 32-bit sums: `tap_sum(n, row, k,
// o)` gives what input row `row` of window n adds through tap k to output
// channel o (rows in the padding add nothing).
template <typename TapSum>
void plain_conv(const ByteConvWeights& w, std::size_t windows, std::size_t length,
                std::size_t out_len, const float* scales, uint8_t* y, TapSum tap_sum) {
  for (std::size_t n = 0; n < windows; ++n) {
    for (std::size_t t = 0; t < out_len; ++t) {
      uint8_t* to = y + (n * out_len + t) * w.out_channels;
      for (std::size_t o = 0; o < w.out_channels; ++o) {
        int32_t sum = w.bias[o];
        for (std::size_t k = 0; k < w.taps; ++k) {
          const std::size_t r = t + k * w.dilation;
          if (r < w.pad || r - w.pad >= length) continue;
          sum += tap_sum(n, r - w.pad, k, o);
        }
        to[o] = requantised(sum, scales[o], w.y_zero);
      }
    }
  }
}

#if defined(__x86_64__)
bool has_vnni() {
  static const bool has = __builtin_cpu_supports("avx512vnni") &&
                          __builtin_cpu_supports("avx512vl") &&
                          __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx2");
  return has;
}

// What a pass over one window reads: the padded rows in the form its
// products take, the packed weights of the blocks it does, and where the
// requantised bytes go.
struct Pass {
  std::size_t out_length = 0;
  std::size_t dilation = 1;
  std::size_t taps = 0;
  std::size_t row_stride = 0;  // elements from one padded row to the next
  std::size_t in_steps = 0;    // groups of channels a row is read in
  std::size_t out_padded = 0;
  std::size_t out_channels = 0;
  std::size_t first_block = 0;     // of eight channels (sixteen for the VNNI steps)
  const float* scales = nullptr;   // out_padded
  const int32_t* start = nullptr;  // out_padded sums to start from
  uint8_t y_zero = 0;
  uint8_t* y = nullptr;  // the window's first output row
};

// A pass's fields that follow from the weights alone.
Pass pass_for(const ByteConvWeights& w, std::size_t out_length, std::size_t out_padded,
              const float* scales) {
  Pass p;
  p.out_length = out_length;
  p.dilation = w.dilation;
  p.taps = w.taps;
  p.out_padded = out_padded;
  p.out_channels = w.out_channels;
  p.scales = scales;
  p.y_zero = w.y_zero;
  return p;
}

// The requantised bytes of G blocks of sums, into the output row.
template <int G>
__attribute__((target("avx2"))) inline void store_blocks(const Pass& p, const __m256i* sums,
                                                         uint8_t* row) {
  const __m256 lo = _mm256_set1_ps(static_cast<float>(0 - static_cast<int>(p.y_zero)));
  const __m256 hi = _mm256_set1_ps(static_cast<float>(255 - static_cast<int>(p.y_zero)));
  const __m256i zero = _mm256_set1_epi32(p.y_zero);
  __m256i q[G];
#pragma GCC unroll 8
  for (int g = 0; g < G; ++g) {
    const std::size_t at = 8 * (p.first_block + static_cast<std::size_t>(g));
    __m256 v = _mm256_mul_ps(_mm256_cvtepi32_ps(sums[g]), _mm256_loadu_ps(p.scales + at));
    v = _mm256_min_ps(_mm256_max_ps(v, lo), hi);
    // Converted at the default rounding, half to even, as the runtime does.
    q[g] = _mm256_add_epi32(_mm256_cvtps_epi32(v), zero);
  }
  const std::size_t first = 8 * p.first_block;
  const bool whole = first + 8 * G <= p.out_channels;
  alignas(32) uint8_t part[8 * G];
  uint8_t* to = whole ? row + first : part;
  // Whole numbers within 0..255: the saturating packs keep them; they
  // work within 128-bit halves, hence the permutation.
  int g = 0;
  for (; g + 2 <= G; g += 2) {
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(q[g], q[g + 1]), 0xD8);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(to + 8 * g),
        _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
  }
  if (g < G) {
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(q[g], q[g]), 0xD8);
    const __m128i low = _mm256_castsi256_si128(words);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 8 * g), _mm_packus_epi16(low, low));
  }
  if (!whole) std::memcpy(row + first, part, p.out_channels - first);
}

// Sums of bytes below 128 times signed bytes, four products a lane: the
// 16-bit sums of pairs stay within ±2 · 127 · 128, so they never
// saturate. The bytes of 128 and over were cut to their low seven bits,
// and 128 · w is added for each of them (a few in a hundred in the name
// model), read from `high` [taps][in_channels][out_padded] by the bits
// `masks` holds (one 32-bit word a 32 bytes of each padded row).
template <int G>
__attribute__((target("avx2"))) void seven_bit_pass(const Pass& p, const uint8_t* rows,
                                                    const uint32_t* masks, const int8_t* fours,
                                                    const int32_t* high, std::size_t in_channels) {
  const __m256i ones = _mm256_set1_epi16(1);
  const std::size_t words = p.row_stride / 32;
  const std::size_t b0 = 8 * p.first_block;
  for (std::size_t t = 0; t < p.out_length; ++t) {
    __m256i acc[G];
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
      acc[g] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.start + b0 + 8 * g));
    }
    for (std::size_t k = 0; k < p.taps; ++k) {
      const std::size_t r = t + k * p.dilation;
      const uint8_t* row = rows + r * p.row_stride;
      const int8_t* wk = fours + (k * p.in_steps * p.out_padded + b0) * 4;
      // Two steps a turn: the loop's own counting was a sixth of the work.
#pragma GCC unroll 2
      for (std::size_t s = 0; s < p.in_steps; ++s) {
        int32_t four;
        std::memcpy(&four, row + 4 * s, 4);
        const __m256i x = _mm256_set1_epi32(four);
        const int8_t* ws = wk + s * p.out_padded * 4;
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
          const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ws + 32 * g));
          acc[g] = _mm256_add_epi32(acc[g], _mm256_madd_epi16(_mm256_maddubs_epi16(x, w), ones));
        }
      }
      for (std::size_t j = 0; j < words; ++j) {
        for (uint32_t m = masks[r * words + j]; m != 0; m &= m - 1) {
          const std::size_t c = 32 * j + static_cast<std::size_t>(__builtin_ctz(m));
          const int32_t* h = high + (k * in_channels + c) * p.out_padded + b0;
#pragma GCC unroll 8
          for (int g = 0; g < G; ++g) {
            acc[g] = _mm256_add_epi32(
                acc[g], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + 8 * g)));
          }
        }
      }
    }
    store_blocks<G>(p, acc, p.y + t * p.out_channels);
  }
}

// Sums of 16-bit values (the bytes less their zero point) times the
// weights, two products a lane: exact for any zero point.
template <int G>
__attribute__((target("avx2"))) void word_pass(const Pass& p, const int16_t* rows,
                                               const int16_t* pairs) {
  const std::size_t b0 = 8 * p.first_block;
  for (std::size_t t = 0; t < p.out_length; ++t) {
    __m256i acc[G];
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
      acc[g] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.start + b0 + 8 * g));
    }
    for (std::size_t k = 0; k < p.taps; ++k) {
      const int16_t* row = rows + (t + k * p.dilation) * p.row_stride;
      const int16_t* wk = pairs + (k * p.in_steps * p.out_padded + b0) * 2;
      for (std::size_t s = 0; s < p.in_steps; ++s) {
        int32_t two;
        std::memcpy(&two, row + 2 * s, 4);
        const __m256i x = _mm256_set1_epi32(two);
        const int16_t* ws = wk + s * p.out_padded * 2;
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
          const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ws + 16 * g));
          acc[g] = _mm256_add_epi32(acc[g], _mm256_madd_epi16(x, w));
        }
      }
    }
    store_blocks<G>(p, acc, p.y + t * p.out_channels);
  }
}

// Four products of bytes as they are a lane, summed in 32 bits by one
// instruction (VNNI), sixteen output channels a vector; the zero point is
// taken off the starting sums. R rows at a time: each weight read serves
// them all, and their sums, in the 32 registers AVX-512 gives, do not wait
// on one another.
// GCC 12 takes the undefined start value inside its AVX-512 conversions for
// an uninitialised read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
template <int G, int R>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"))) void vnni_rows(const Pass& p,
                                                                               const uint8_t* rows,
                                                                               const int8_t* fours,
                                                                               std::size_t t) {
  const std::size_t b0 = 16 * p.first_block;
  __m512i acc[R][G];
#pragma GCC unroll 4
  for (int r = 0; r < R; ++r) {
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) acc[r][g] = _mm512_loadu_si512(p.start + b0 + 16 * g);
  }
  for (std::size_t k = 0; k < p.taps; ++k) {
    const uint8_t* row = rows + (t + k * p.dilation) * p.row_stride;
    const int8_t* wk = fours + (k * p.in_steps * p.out_padded + b0) * 4;
    for (std::size_t s = 0; s < p.in_steps; ++s) {
      __m512i x[R];
#pragma GCC unroll 4
      for (int r = 0; r < R; ++r) {
        int32_t four;
        std::memcpy(&four, row + r * p.row_stride + 4 * s, 4);
        x[r] = _mm512_set1_epi32(four);
      }
      const int8_t* ws = wk + s * p.out_padded * 4;
#pragma GCC unroll 4
      for (int g = 0; g < G; ++g) {
        const __m512i w = _mm512_loadu_si512(ws + 64 * g);
#pragma GCC unroll 4
        for (int r = 0; r < R; ++r) acc[r][g] = _mm512_dpbusd_epi32(acc[r][g], x[r], w);
      }
    }
  }
  const __m512 lo = _mm512_set1_ps(static_cast<float>(0 - static_cast<int>(p.y_zero)));
  const __m512 hi = _mm512_set1_ps(static_cast<float>(255 - static_cast<int>(p.y_zero)));
  const __m512i zero = _mm512_set1_epi32(p.y_zero);
#pragma GCC unroll 4
  for (int r = 0; r < R; ++r) {
    uint8_t* to = p.y + (t + static_cast<std::size_t>(r)) * p.out_channels;
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
      const std::size_t at = b0 + 16 * static_cast<std::size_t>(g);
      if (at >= p.out_channels) break;
      __m512 v = _mm512_mul_ps(_mm512_cvtepi32_ps(acc[r][g]), _mm512_loadu_ps(p.scales + at));
      v = _mm512_min_ps(_mm512_max_ps(v, lo), hi);
      // Whole numbers within 0..255 after the zero point: the narrowing
      // keeps them as they are.
      const __m128i bytes = _mm512_cvtusepi32_epi8(_mm512_add_epi32(_mm512_cvtps_epi32(v), zero));
      const std::size_t left = p.out_channels - at;
      if (left >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), bytes);
      } else {
        _mm_mask_storeu_epi8(to + at, static_cast<__mmask16>((1u << left) - 1), bytes);
      }
    }
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

template <int G>
void vnni_pass(const Pass& p, const uint8_t* rows, const int8_t* fours) {
  constexpr int kRowsAtOnce = 4;
  std::size_t t = 0;
  for (; t + kRowsAtOnce <= p.out_length; t += kRowsAtOnce) {
    vnni_rows<G, kRowsAtOnce>(p, rows, fours, t);
  }
  for (; t < p.out_length; ++t) vnni_rows<G, 1>(p, rows, fours, t);
}

// Calls run(integral_constant<int, n>), for n from 1 to the length of the
// sequence.
template <typename Run, int... G>
void with_group(std::size_t n, Run&& run, std::integer_sequence<int, G...>) {
  (void)((n == G + 1 ? (run(std::integral_constant<int, G + 1>{}), true) : false) || ...);
}

// Runs `run<G>` over the output channels in blocks of `Width`, up to `Most`
// blocks at a time.
template <std::size_t Width, int Most, typename Run>
void over_channel_blocks(Pass p, Run&& run) {
  const std::size_t blocks = p.out_padded / Width;
  for (std::size_t b = 0; b < blocks; b += Most) {
    p.first_block = b;
    with_group(
        std::min<std::size_t>(Most, blocks - b), [&](auto g) { run(g, p); },
        std::make_integer_sequence<int, Most>{});
  }
}

// Blocks of sixteen, four at a time (VNNI).
template <typename Run>
void over_wide_blocks(Pass p, Run&& run) {
  over_channel_blocks<16, 4>(p, run);
}

// Blocks of eight, eight at a time (AVX2).
template <typename Run>
void over_blocks(Pass p, Run&& run) {
  over_channel_blocks<8, static_cast<int>(kBlocksAtOnce)>(p, run);
}

// The window's rows for seven_bit_pass: each cut to its low seven bits,
// its bytes of 128 and over marked in `masks`; the pad rows and the bytes
// past the channels stay 0.
__attribute__((target("avx2"))) void seven_bit_rows(const uint8_t* x, std::size_t length,
                                                    std::size_t channels, std::size_t pad,
                                                    std::size_t stride, uint8_t* rows,
                                                    uint32_t* masks) {
  const std::size_t words = stride / 32;
  const __m256i low = _mm256_set1_epi8(0x7F);
  for (std::size_t r = 0; r < length; ++r) {
    uint8_t* row = rows + (r + pad) * stride;
    std::memcpy(row, x + r * channels, channels);
    for (std::size_t j = 0; j < words; ++j) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32 * j));
      masks[(r + pad) * words + j] = static_cast<uint32_t>(_mm256_movemask_epi8(v));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 32 * j), _mm256_and_si256(v, low));
    }
  }
}

// The sums of the taps of the rows `ids` picks (one window's), rows past
// either end adding nothing (they read as the zero point).
template <int G>
__attribute__((target("avx2"))) void table_pass(const Pass& p, const int64_t* ids,
                                                std::size_t length, std::size_t pad,
                                                const int32_t* sums) {
  const std::size_t b0 = 8 * p.first_block;
  for (std::size_t t = 0; t < p.out_length; ++t) {
    __m256i acc[G];
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
      acc[g] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.start + b0 + 8 * g));
    }
    for (std::size_t k = 0; k < p.taps; ++k) {
      const std::size_t r = t + k * p.dilation;
      if (r < pad || r - pad >= length) continue;
      const int32_t* row =
          sums + (static_cast<std::size_t>(ids[r - pad]) * p.taps + k) * p.out_padded + b0;
#pragma GCC unroll 8
      for (int g = 0; g < G; ++g) {
        acc[g] = _mm256_add_epi32(
            acc[g], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 8 * g)));
      }
    }
    store_blocks<G>(p, acc, p.y + t * p.out_channels);
  }
}

// One table row's sums for every tap, into `out` [taps][out_padded]: the
// products of word_pass, without the requantisation.
__attribute__((target("avx2"))) void row_sums_avx2(const int16_t* x, const int16_t* pairs,
                                                   std::size_t taps, std::size_t in_pairs,
                                                   std::size_t out_padded, int32_t* out) {
  for (std::size_t k = 0; k < taps; ++k) {
    for (std::size_t b = 0; b < out_padded; b += 8) {
      __m256i acc = _mm256_setzero_si256();
      for (std::size_t s = 0; s < in_pairs; ++s) {
        int32_t two;
        std::memcpy(&two, x + 2 * s, 4);
        const int16_t* w = pairs + ((k * in_pairs + s) * out_padded + b) * 2;
        acc = _mm256_add_epi32(
            acc, _mm256_madd_epi16(_mm256_set1_epi32(two),
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w))));
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k * out_padded + b), acc);
    }
  }
}
#endif

// The tables' sums already made, by their table and weights: the engines
// of a process load the same model, and each copy would take as much.
struct SharedSums {
  std::string key;
  std::weak_ptr<const std::vector<int32_t>> sums;
};

}  // namespace

ByteConv::ByteConv(ByteConvWeights weights) : w_(std::move(weights)) {
  const std::size_t in = w_.in_channels;
  const std::size_t out = w_.out_channels;
  const std::size_t taps = w_.taps;
  out_padded_ = round_up(out, 8);
  in_fours_ = round_up(in, 4) / 4;
  in_pairs_ = round_up(in, 2) / 2;
  out_scales_.assign(out_padded_, 0.0f);
  bias_padded_.assign(out_padded_, 0);
  shifted_bias_.assign(out_padded_, 0);
  fours_.assign(taps * in_fours_ * out_padded_ * 4, 0);
  wide_padded_ = round_up(out, 16);
  wide_fours_.assign(taps * in_fours_ * wide_padded_ * 4, 0);
  wide_scales_.assign(wide_padded_, 0.0f);
  wide_shifted_bias_.assign(wide_padded_, 0);
  pairs_.assign(taps * in_pairs_ * out_padded_ * 2, 0);
  high_.assign(taps * in * out_padded_, 0);
  for (std::size_t o = 0; o < out; ++o) {
    // The runtime's order: x_scale times the row's scale, then over y_scale.
    const float product = w_.x_scale * w_.row_scales[o];
    out_scales_[o] = product / w_.y_scale;
    int32_t total = 0;
    for (std::size_t c = 0; c < in; ++c) {
      for (std::size_t k = 0; k < taps; ++k) {
        const int8_t v = w_.weights[(o * in + c) * taps + k];
        total += v;
        fours_[((k * in_fours_ + c / 4) * out_padded_ + o) * 4 + c % 4] = v;
        wide_fours_[((k * in_fours_ + c / 4) * wide_padded_ + o) * 4 + c % 4] = v;
        pairs_[((k * in_pairs_ + c / 2) * out_padded_ + o) * 2 + c % 2] = v;
        high_[(k * in + c) * out_padded_ + o] = 128 * v;
      }
    }
    bias_padded_[o] = w_.bias[o];
    shifted_bias_[o] = w_.bias[o] - static_cast<int32_t>(w_.x_zero) * total;
    wide_shifted_bias_[o] = shifted_bias_[o];
    wide_scales_[o] = out_scales_[o];
  }
}

EmbeddingConv::EmbeddingConv(ByteConv conv, const uint8_t* table, std::size_t rows)
    : conv_(std::move(conv)), rows_(rows) {
  const ByteConvWeights& w = conv_.w_;
  const std::size_t in = w.in_channels;
  const std::size_t taps = w.taps;
  const std::size_t out_padded = conv_.out_padded_;
  std::string key;
  const std::size_t dims[] = {in, w.out_channels, taps, rows, w.x_zero};
  key.append(reinterpret_cast<const char*>(dims), sizeof dims);
  key.append(reinterpret_cast<const char*>(w.weights.data()), w.weights.size());
  key.append(reinterpret_cast<const char*>(table), rows * in);
  static std::mutex lock;
  static std::vector<SharedSums> made;
  std::lock_guard<std::mutex> guard(lock);
  std::erase_if(made, [](const SharedSums& m) { return m.sums.expired(); });
  for (const SharedSums& m : made) {
    if (m.key == key) {
      sums_ = m.sums.lock();
      if (sums_) return;
    }
  }
  auto sums = std::make_shared<std::vector<int32_t>>(rows * taps * out_padded, 0);
  std::vector<int16_t> x(conv_.in_pairs_ * 2, 0);
  for (std::size_t v = 0; v < rows; ++v) {
    for (std::size_t c = 0; c < in; ++c) {
      x[c] = static_cast<int16_t>(table[v * in + c] - static_cast<int>(w.x_zero));
    }
    int32_t* out = sums->data() + v * taps * out_padded;
#if defined(__x86_64__)
    if (has_avx2()) {
      row_sums_avx2(x.data(), conv_.pairs_.data(), taps, conv_.in_pairs_, out_padded, out);
      continue;
    }
#endif
    for (std::size_t k = 0; k < taps; ++k) {
      for (std::size_t o = 0; o < w.out_channels; ++o) {
        int32_t sum = 0;
        for (std::size_t c = 0; c < in; ++c) sum += x[c] * w.weights[(o * in + c) * taps + k];
        out[k * out_padded + o] = sum;
      }
    }
  }
  sums_ = sums;
  made.push_back({std::move(key), sums_});
}

void EmbeddingConv::run(const int64_t* ids, std::size_t windows, std::size_t length, uint8_t* y,
                        VectorSteps steps) const {
  const ByteConvWeights& w = conv_.w_;
  const std::size_t out_len = conv_.out_length(length);
  if (out_len == 0 || windows == 0) return;
  const std::size_t out = w.out_channels;
  const std::size_t out_padded = conv_.out_padded_;
  const int32_t* sums = sums_->data();
#if defined(__x86_64__)
  if (steps != VectorSteps::None && has_avx2()) {
    Pass p = pass_for(w, out_len, out_padded, conv_.out_scales_.data());
    p.start = conv_.bias_padded_.data();
    for (std::size_t n = 0; n < windows; ++n) {
      p.y = y + n * out_len * out;
      over_blocks(p, [&](auto g, const Pass& q) {
        table_pass<decltype(g)::value>(q, ids + n * length, length, w.pad, sums);
      });
    }
    return;
  }
#else
  (void)steps;
#endif
  plain_conv(w, windows, length, out_len, conv_.out_scales_.data(), y,
             [&](std::size_t n, std::size_t row, std::size_t k, std::size_t o) {
               const auto id = static_cast<std::size_t>(ids[n * length + row]);
               return sums[(id * w.taps + k) * out_padded + o];
             });
}

std::size_t ByteConv::out_length(std::size_t length) const {
  const std::size_t padded = length + 2 * w_.pad;
  const std::size_t reach = w_.dilation * (w_.taps - 1) + 1;
  return w_.taps == 0 || padded < reach ? 0 : padded - reach + 1;
}

void ByteConv::run(const uint8_t* x, std::size_t windows, std::size_t length, uint8_t* y,
                   VectorSteps steps) const {
  const std::size_t out_len = out_length(length);
  if (out_len == 0 || windows == 0) return;
  const std::size_t in = w_.in_channels;
  const std::size_t out = w_.out_channels;
  const std::size_t pad = w_.pad;
  const std::size_t padded = length + 2 * pad;
#if defined(__x86_64__)
  if (steps == VectorSteps::Best) {
    steps = has_vnni() ? VectorSteps::Avx512 : (has_avx2() ? VectorSteps::Avx2 : VectorSteps::None);
  }
  Pass p = pass_for(w_, out_len, out_padded_, out_scales_.data());
  if (steps == VectorSteps::Avx512 && has_vnni()) {
    // Pad rows hold the zero point, which the shifted start takes off.
    p.row_stride = in_fours_ * 4;
    p.in_steps = in_fours_;
    p.out_padded = wide_padded_;
    p.scales = wide_scales_.data();
    p.start = wide_shifted_bias_.data();
    std::vector<uint8_t> rows(padded * p.row_stride, 0);
    std::fill(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(pad * p.row_stride),
              w_.x_zero);
    std::fill(rows.end() - static_cast<std::ptrdiff_t>(pad * p.row_stride), rows.end(), w_.x_zero);
    for (std::size_t n = 0; n < windows; ++n) {
      for (std::size_t r = 0; r < length; ++r) {
        std::memcpy(rows.data() + (r + pad) * p.row_stride, x + (n * length + r) * in, in);
      }
      p.y = y + n * out_len * out;
      over_wide_blocks(p, [&](auto g, const Pass& q) {
        vnni_pass<decltype(g)::value>(q, rows.data(), wide_fours_.data());
      });
    }
    return;
  }
  if (steps == VectorSteps::Avx2 && has_avx2() && w_.x_zero == 0) {
    p.row_stride = round_up(in_fours_ * 4, 32);
    p.in_steps = in_fours_;
    p.start = bias_padded_.data();
    std::vector<uint8_t> rows(padded * p.row_stride, 0);
    std::vector<uint32_t> masks(padded * p.row_stride / 32, 0);
    for (std::size_t n = 0; n < windows; ++n) {
      seven_bit_rows(x + n * length * in, length, in, pad, p.row_stride, rows.data(), masks.data());
      p.y = y + n * out_len * out;
      over_blocks(p, [&](auto g, const Pass& q) {
        seven_bit_pass<decltype(g)::value>(q, rows.data(), masks.data(), fours_.data(),
                                           high_.data(), in);
      });
    }
    return;
  }
  if (steps == VectorSteps::Avx2 && has_avx2()) {
    p.row_stride = in_pairs_ * 2;
    p.in_steps = in_pairs_;
    p.start = bias_padded_.data();
    std::vector<int16_t> rows(padded * p.row_stride, 0);
    const int16_t zero = w_.x_zero;
    for (std::size_t n = 0; n < windows; ++n) {
      for (std::size_t r = 0; r < length; ++r) {
        const uint8_t* from = x + (n * length + r) * in;
        int16_t* to = rows.data() + (r + pad) * p.row_stride;
        for (std::size_t c = 0; c < in; ++c) to[c] = static_cast<int16_t>(from[c] - zero);
      }
      p.y = y + n * out_len * out;
      over_blocks(p, [&](auto g, const Pass& q) {
        word_pass<decltype(g)::value>(q, rows.data(), pairs_.data());
      });
    }
    return;
  }
#else
  (void)steps;
#endif
  // One product at a time.
  plain_conv(w_, windows, length, out_len, out_scales_.data(), y,
             [&](std::size_t n, std::size_t row, std::size_t k, std::size_t o) {
               const uint8_t* from = x + (n * length + row) * in;
               const int8_t* wo = w_.weights.data() + o * in * w_.taps + k;
               int32_t sum = 0;
               for (std::size_t c = 0; c < in; ++c)
                 sum += (static_cast<int32_t>(from[c]) - w_.x_zero) * wo[c * w_.taps];
               return sum;
             });
}

}  // namespace ostrel
