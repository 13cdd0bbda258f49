// Element-wise chains of the OCR models done in one pass (the models name
// them as nodes of the domain "ostrel", see scripts/make_rec_logits.py).
#pragma once

#include <cstddef>

namespace ostrel {

// The domain of the fused nodes in the models, and their name.
inline constexpr const char* kFusedOpsDomain = "ostrel";
inline constexpr const char* kAffineHardSwishOp = "AffineHardSwish";

// y = x · scale_in + bias_in (when affine_in), h = y · clip(y + 3, 0, 6) / 6,
// out = h · scale_out + bias_out (when affine_out).
struct AffineHardSwish {
  bool affine_in = false;
  float scale_in = 1;
  float bias_in = 0;
  bool affine_out = false;
  float scale_out = 1;
  float bias_out = 0;
};

// Writes n values to `out` (which may be `in`). Each step is one rounded
// float operation in the order of the node chain it replaces (multiply,
// add, add 3, clip, multiply, divide by 6, multiply, add), never fused into
// a multiply-add and never a multiply by 1/6, so the results are bit for
// bit those of the chain.
void affine_hard_swish(const AffineHardSwish& op, const float* in, float* out, std::size_t n);

}  // namespace ostrel
