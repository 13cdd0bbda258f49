#include "models/fused_ops.h"

#include <algorithm>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace ostrel {
namespace {

// The chain for one value, one rounding a statement: C++ allows no
// contraction of separate statements, and the target has no multiply-add
// unless asked for.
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

}  // namespace

void affine_hard_swish(const AffineHardSwish& op, const float* in, float* out, std::size_t n) {
  std::size_t i = 0;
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

}  // namespace ostrel
