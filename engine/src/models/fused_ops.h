// Element-wise chains of the OCR models and of the name model done in one
// pass (the models name them as nodes of the domain "ostrel", see
// scripts/make_rec_logits.py and tools/ner/quantize_activations.py).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel {

// The domain of the fused nodes in the models, and their name.
inline constexpr const char* kFusedOpsDomain = "ostrel";
inline constexpr const char* kAffineHardSwishOp = "AffineHardSwish";
inline constexpr const char* kAddScaledOp = "AddScaled";
inline constexpr const char* kAddUpsampledOp = "AddUpsampled";
inline constexpr const char* kDequantizeAddQuantizeOp = "DequantizeAddQuantize";
inline constexpr const char* kDequantizeAddOp = "DequantizeAdd";

// The vector instructions a kernel below runs on: the best the processor
// has, or one kind (the tests try each the processor has). None, or a kind
// the processor lacks, runs the plain steps: four values at a time where a
// kernel has an SSE2 body, else one at a time.
enum class VectorSteps { Best, Avx512, Avx2, None };
bool has_vector_steps(VectorSteps steps);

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
void affine_hard_swish(const AffineHardSwish& op, const float* in, float* out, std::size_t n,
                       VectorSteps steps = VectorSteps::Best);

// The detection model's channel attention ends in x · s and x + (x · s),
// s one value a plane: out = x + x · s[p] over `planes` planes of `plane`
// values each, the product rounded before the sum as the two nodes round
// it. `scales` holds one value a plane. `out` may be `x`.
void add_scaled(const float* x, const float* scales, float* out, std::size_t planes,
                std::size_t plane);

// Its top-down path adds a map doubled in size by nearest neighbour
// (Resize, asymmetric, floor) to the next one: out[y][x] = a[y][x] +
// b[y / 2][x / 2] over `planes` planes of height × width values of `a`,
// `b` having height / 2 × width / 2 a plane. The doubled map is never
// made. `out` may be `a`.
void add_upsampled(const float* a, const float* b, float* out, std::size_t planes,
                   std::size_t height, std::size_t width);

// The name model's residual step between two convolutions on bytes: the
// byte output of one, read back (q · scale, zero point 0), is added to the
// running sum, and the sum rounded to the bytes the next one reads
// (sum / next_scale, half to even, kept within 0..255, zero point 0).
// sum_out[i] = sum_in[i] + q[i] · scale and next[i] = that byte, each step
// rounded as the DequantizeLinear, Add and QuantizeLinear nodes it replaces
// round it (a division by the scale, not a product with its inverse), so
// the results are bit for bit theirs. `sum_out` may be `sum_in`.
void dequantize_add_quantize(const uint8_t* q, float scale, const float* sum_in, float next_scale,
                             float* sum_out, uint8_t* next, std::size_t n,
                             VectorSteps steps = VectorSteps::Best);

// The last residual step, whose sum no convolution reads: sum_out[i] =
// sum_in[i] + q[i] · scale, rounded as the DequantizeLinear and Add nodes
// it replaces round it. `sum_out` may be `sum_in`.
void dequantize_add(const uint8_t* q, float scale, const float* sum_in, float* sum_out,
                    std::size_t n, VectorSteps steps = VectorSteps::Best);

}  // namespace ostrel
