#include "models/fused_ops.h"

// No multiply and add of this file may become one fused multiply-add: it
// rounds once where the model's nodes round twice. GCC contracts even the
// vector intrinsics wherever the target has FMA (as AVX-512 has).
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "core/processors.h"

namespace ostrel {
namespace {

// The chain for one value, one rounding a statement.
inline float affine_hard_swish_one(const AffineHardSwish& op, float x) {
  float y = x;
  if (op.affine_in) {
    y = op.scale_in * x;
    y = y + op.bias_in;
  }
  float u = y + 3.0f;
  u = std::min(std::max(u, 0.0f), 6.0f);
  float v = y * u;
  v = v / 6.0f;
  if (op.affine_out) {
    v = op.scale_out * v;
    v = v + op.bias_out;
  }
  return v;
}

#if defined(__x86_64__)
// GCC 12 takes the undefined start value inside its AVX-512 min and max for
// an uninitialised read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Sixteen at a time where the processor has AVX-512: the pass is bound by
// memory, and wider steps keep fewer loads in flight for the same bytes.
// The same operations as below, lane by lane.
__attribute__((target("avx512f"))) std::size_t affine_hard_swish_avx512(const AffineHardSwish& op,
                                                                        const float* in, float* out,
                                                                        std::size_t n) {
  const __m512 scale_in = _mm512_set1_ps(op.scale_in);
  const __m512 bias_in = _mm512_set1_ps(op.bias_in);
  const __m512 scale_out = _mm512_set1_ps(op.scale_out);
  const __m512 bias_out = _mm512_set1_ps(op.bias_out);
  const __m512 three = _mm512_set1_ps(3.0f);
  const __m512 six = _mm512_set1_ps(6.0f);
  const __m512 zero = _mm512_setzero_ps();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m512 y = _mm512_loadu_ps(in + i);
    if (op.affine_in) y = _mm512_add_ps(_mm512_mul_ps(scale_in, y), bias_in);
    const __m512 u = _mm512_min_ps(_mm512_max_ps(_mm512_add_ps(y, three), zero), six);
    __m512 v = _mm512_div_ps(_mm512_mul_ps(y, u), six);
    if (op.affine_out) v = _mm512_add_ps(_mm512_mul_ps(scale_out, v), bias_out);
    _mm512_storeu_ps(out + i, v);
  }
  return i;
}

// Sixteen values of the residual step at a time, the same operations lane
// by lane as dequantize_add_quantize_one (the conversion to integers rounds
// half to even, as the default rounding mode does).
__attribute__((target("avx512f"))) std::size_t dequantize_add_quantize_avx512(
    const uint8_t* q, float scale, const float* sum_in, float next_scale, float* sum_out,
    uint8_t* next, std::size_t n) {
  const __m512 scale_v = _mm512_set1_ps(scale);
  const __m512 next_scale_v = _mm512_set1_ps(next_scale);
  const __m512 zero = _mm512_setzero_ps();
  const __m512 top = _mm512_set1_ps(255.0f);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
    const __m512 read = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bytes)), scale_v);
    const __m512 sum = _mm512_add_ps(_mm512_loadu_ps(sum_in + i), read);
    _mm512_storeu_ps(sum_out + i, sum);
    const __m512 steps = _mm512_min_ps(_mm512_max_ps(_mm512_div_ps(sum, next_scale_v), zero), top);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(next + i),
                     _mm512_cvtepi32_epi8(_mm512_cvtps_epi32(steps)));
  }
  return i;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Eight at a time on processors without AVX-512 (the OCR models' widest
// activations run through here), the same operations lane by lane.
__attribute__((target("avx2"))) std::size_t affine_hard_swish_avx2(const AffineHardSwish& op,
                                                                   const float* in, float* out,
                                                                   std::size_t n) {
  const __m256 scale_in = _mm256_set1_ps(op.scale_in);
  const __m256 bias_in = _mm256_set1_ps(op.bias_in);
  const __m256 scale_out = _mm256_set1_ps(op.scale_out);
  const __m256 bias_out = _mm256_set1_ps(op.bias_out);
  const __m256 three = _mm256_set1_ps(3.0f);
  const __m256 six = _mm256_set1_ps(6.0f);
  const __m256 zero = _mm256_setzero_ps();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 y = _mm256_loadu_ps(in + i);
    if (op.affine_in) y = _mm256_add_ps(_mm256_mul_ps(scale_in, y), bias_in);
    const __m256 u = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(y, three), zero), six);
    __m256 v = _mm256_div_ps(_mm256_mul_ps(y, u), six);
    if (op.affine_out) v = _mm256_add_ps(_mm256_mul_ps(scale_out, v), bias_out);
    _mm256_storeu_ps(out + i, v);
  }
  return i;
}

// Eight values of the residual step on processors without AVX-512: the
// sums written, the steps returned as whole numbers within 0..255.
__attribute__((target("avx2"))) inline __m256i dequantize_add_quantize_eight(
    const uint8_t* q, __m256 scale, const float* sum_in, __m256 next_scale, float* sum_out) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q));
  const __m256 read = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)), scale);
  const __m256 sum = _mm256_add_ps(_mm256_loadu_ps(sum_in), read);
  _mm256_storeu_ps(sum_out, sum);
  const __m256 steps = _mm256_min_ps(
      _mm256_max_ps(_mm256_div_ps(sum, next_scale), _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
  return _mm256_cvtps_epi32(steps);
}

// Sixteen at a time, as two vectors of eight: without AVX-512 the step ran
// one value at a time and cost the name model a quarter of its run.
__attribute__((target("avx2"))) std::size_t dequantize_add_quantize_avx2(
    const uint8_t* q, float scale, const float* sum_in, float next_scale, float* sum_out,
    uint8_t* next, std::size_t n) {
  const __m256 scale_v = _mm256_set1_ps(scale);
  const __m256 next_scale_v = _mm256_set1_ps(next_scale);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i low =
        dequantize_add_quantize_eight(q + i, scale_v, sum_in + i, next_scale_v, sum_out + i);
    const __m256i high = dequantize_add_quantize_eight(q + i + 8, scale_v, sum_in + i + 8,
                                                       next_scale_v, sum_out + i + 8);
    // Whole numbers within 0..255, so the saturating packs keep them as
    // they are; the packs work within 128-bit halves, hence the halves.
    const __m128i words_low =
        _mm_packus_epi32(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
    const __m128i words_high =
        _mm_packus_epi32(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(next + i), _mm_packus_epi16(words_low, words_high));
  }
  return i;
}

// Eight sums of the last residual step at a time.
__attribute__((target("avx2"))) std::size_t dequantize_add_avx2(const uint8_t* q, float scale,
                                                                const float* sum_in, float* sum_out,
                                                                std::size_t n) {
  const __m256 scale_v = _mm256_set1_ps(scale);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + i));
    const __m256 read = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)), scale_v);
    _mm256_storeu_ps(sum_out + i, _mm256_add_ps(_mm256_loadu_ps(sum_in + i), read));
  }
  return i;
}

bool has_avx512() {
  static const bool has = __builtin_cpu_supports("avx512f");
  return has;
}

#endif

// One value of the residual step, one rounding a statement.
inline void dequantize_add_quantize_one(uint8_t q, float scale, float sum_in, float next_scale,
                                        float& sum_out, uint8_t& next) {
  const float read = static_cast<float>(q) * scale;
  const float sum = sum_in + read;
  sum_out = sum;
  float steps = sum / next_scale;
  steps = std::min(std::max(steps, 0.0f), 255.0f);
  next = static_cast<uint8_t>(std::nearbyint(steps));
}

}  // namespace

bool has_vector_steps(VectorSteps steps) {
#if defined(__x86_64__)
  switch (steps) {
    case VectorSteps::Avx512:
      return has_avx512();
    case VectorSteps::Avx2:
      return has_avx2();
    case VectorSteps::None:
    case VectorSteps::Best:
      return true;
  }
#endif
  return steps == VectorSteps::None || steps == VectorSteps::Best;
}

void dequantize_add_quantize(const uint8_t* q, float scale, const float* sum_in, float next_scale,
                             float* sum_out, uint8_t* next, std::size_t n, VectorSteps steps) {
  std::size_t i = 0;
#if defined(__x86_64__)
  if (steps == VectorSteps::Best) {
    steps =
        has_avx512() ? VectorSteps::Avx512 : (has_avx2() ? VectorSteps::Avx2 : VectorSteps::None);
  }
  if (steps == VectorSteps::Avx512 && has_avx512()) {
    i = dequantize_add_quantize_avx512(q, scale, sum_in, next_scale, sum_out, next, n);
  } else if (steps == VectorSteps::Avx2 && has_avx2()) {
    i = dequantize_add_quantize_avx2(q, scale, sum_in, next_scale, sum_out, next, n);
  }
#endif
  for (; i < n; ++i) {
    dequantize_add_quantize_one(q[i], scale, sum_in[i], next_scale, sum_out[i], next[i]);
  }
}

void dequantize_add(const uint8_t* q, float scale, const float* sum_in, float* sum_out,
                    std::size_t n, VectorSteps steps) {
  std::size_t i = 0;
#if defined(__x86_64__)
  if (steps != VectorSteps::None && has_avx2())
    i = dequantize_add_avx2(q, scale, sum_in, sum_out, n);
#else
  (void)steps;
#endif
  for (; i < n; ++i) {
    const float read = static_cast<float>(q[i]) * scale;
    sum_out[i] = sum_in[i] + read;
  }
}

void affine_hard_swish(const AffineHardSwish& op, const float* in, float* out, std::size_t n,
                       VectorSteps steps) {
  std::size_t i = 0;
#if defined(__x86_64__)
  if (steps == VectorSteps::Best) {
    steps =
        has_avx512() ? VectorSteps::Avx512 : (has_avx2() ? VectorSteps::Avx2 : VectorSteps::None);
  }
  if (steps == VectorSteps::Avx512 && has_avx512()) {
    i = affine_hard_swish_avx512(op, in, out, n);
  } else if (steps == VectorSteps::Avx2 && has_avx2()) {
    i = affine_hard_swish_avx2(op, in, out, n);
  }
#endif
#if defined(__SSE2__)
  // Four at a time with the same operations: the vector instructions round
  // each lane as the scalar ones do.
  const __m128 scale_in = _mm_set1_ps(op.scale_in);
  const __m128 bias_in = _mm_set1_ps(op.bias_in);
  const __m128 scale_out = _mm_set1_ps(op.scale_out);
  const __m128 bias_out = _mm_set1_ps(op.bias_out);
  const __m128 three = _mm_set1_ps(3.0f);
  const __m128 six = _mm_set1_ps(6.0f);
  const __m128 zero = _mm_setzero_ps();
  for (; i + 4 <= n; i += 4) {
    __m128 y = _mm_loadu_ps(in + i);
    if (op.affine_in) y = _mm_add_ps(_mm_mul_ps(scale_in, y), bias_in);
    // max(u, 0) then min(·, 6), as std::max and std::min above pick for
    // numbers.
    const __m128 u = _mm_min_ps(_mm_max_ps(_mm_add_ps(y, three), zero), six);
    __m128 v = _mm_div_ps(_mm_mul_ps(y, u), six);
    if (op.affine_out) v = _mm_add_ps(_mm_mul_ps(scale_out, v), bias_out);
    _mm_storeu_ps(out + i, v);
  }
#endif
  for (; i < n; ++i) out[i] = affine_hard_swish_one(op, in[i]);
}

void add_scaled(const float* x, const float* scales, float* out, std::size_t planes,
                std::size_t plane) {
  for (std::size_t p = 0; p < planes; ++p) {
    const float s = scales[p];
    const float* in = x + p * plane;
    float* to = out + p * plane;
    for (std::size_t i = 0; i < plane; ++i) {
      const float product = in[i] * s;
      to[i] = in[i] + product;
    }
  }
}

void add_upsampled(const float* a, const float* b, float* out, std::size_t planes,
                   std::size_t height, std::size_t width) {
  const std::size_t half_width = width / 2;
  const std::size_t half_plane = (height / 2) * half_width;
  for (std::size_t p = 0; p < planes; ++p) {
    for (std::size_t y = 0; y < height; ++y) {
      const std::size_t row = (p * height + y) * width;
      const float* from = b + p * half_plane + (y / 2) * half_width;
      const float* in = a + row;
      float* to = out + row;
      // Pairs of columns share their source value.
      std::size_t x = 0;
      for (; x + 2 <= width; x += 2) {
        const float v = from[x / 2];
        to[x] = in[x] + v;
        to[x + 1] = in[x + 1] + v;
      }
      if (x < width) to[x] = in[x] + from[x / 2];
    }
  }
}

}  // namespace ostrel
