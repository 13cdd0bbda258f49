// The fused activation chain of the OCR models and the name model's
// residual steps: the one-pass kernels against the nodes' float operations
// one at a time, and the fused node in the runtime against the plain nodes
// it replaces.
#include "models/fused_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "models/ocr_detect.h"
#include "models/ocr_engine.h"
#include "models/onnx_runtime.h"
#include "models/tests/test_images.h"

namespace ostrel {
namespace {

const std::string kData = OSTREL_TEST_DATA;

// The node chain, each node's result stored (and so rounded) on its own.
float chain(const AffineHardSwish& op, float x) {
  volatile float y = x;
  if (op.affine_in) {
    volatile float t = op.scale_in * x;
    y = t + op.bias_in;
  }
  volatile float u = y + 3.0f;
  volatile float c = u < 0.0f ? 0.0f : (u > 6.0f ? 6.0f : static_cast<float>(u));
  volatile float m = y * c;
  volatile float v = m / 6.0f;
  if (op.affine_out) {
    volatile float s = op.scale_out * v;
    v = s + op.bias_out;
  }
  return v;
}

bool same_bits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(FusedOps, AffineHardSwishGivesTheChainsBits) {
  // Values at the clip's edges, where y + 3 rounds, tiny and huge values,
  // then a spread of random ones; an odd count so the tail after the
  // vector steps is covered too.
  std::vector<float> in = {0.0f,       -0.0f,  -3.0f,   3.0f,   -3.0000002f, -2.9999998f,
                           2.9999998f, 1e-38f, -1e-38f, 1e-45f, 1e30f,       -1e30f,
                           0.1f,       -0.1f,  6.0f,    -6.0f,  2.5e-8f,     1.0f / 3.0f};
  std::mt19937 rng(7);
  std::normal_distribution<float> spread(0.0f, 4.0f);
  for (int i = 0; i < 1001; ++i) in.push_back(spread(rng));
  const AffineHardSwish cases[] = {
      {false, 1, 0, false, 1, 0},
      {true, 1.3841065f, 0.5860771f, false, 1, 0},
      {false, 1, 0, true, 0.1675188f, 3.47e-05f},
      {true, 2.1115580f, 1.0563203f, true, 0.1828085f, -0.2008548f},
      {true, -0.7f, 1e-7f, true, 3.0f, -1e-3f},
  };
  for (const auto& [steps, steps_name] :
       {std::pair{VectorSteps::Avx512, "AVX-512"}, std::pair{VectorSteps::Avx2, "AVX2"},
        std::pair{VectorSteps::None, "four or one at a time"}}) {
    if (!has_vector_steps(steps)) continue;
    SCOPED_TRACE(steps_name);
    for (const AffineHardSwish& op : cases) {
      std::vector<float> out(in.size());
      affine_hard_swish(op, in.data(), out.data(), in.size(), steps);
      std::vector<float> in_place = in;
      affine_hard_swish(op, in_place.data(), in_place.data(), in_place.size(), steps);
      for (std::size_t i = 0; i < in.size(); ++i) {
        const float want = chain(op, in[i]);
        ASSERT_TRUE(same_bits(out[i], want)) << "x=" << in[i] << " got " << out[i] << " want "
                                             << want << " (case scale_in " << op.scale_in << ")";
        ASSERT_TRUE(same_bits(in_place[i], want)) << "in place, x=" << in[i];
      }
    }
  }
}

// The detection neck's pairs of nodes, each result stored (and so rounded)
// on its own: Mul then Add, and Resize (nearest, doubled) then Add. The
// fused passes give the same bits, also written over their first input.
// The name model's residual step as its three nodes compute it: the byte
// read back, the float sum, the sum divided by the next scale, kept within
// the byte range and rounded half to even.
void residual_nodes(uint8_t q, float scale, float sum_in, float next_scale, float& sum_out,
                    uint8_t& next) {
  volatile float read = static_cast<float>(q) * scale;
  volatile float sum = sum_in + read;
  volatile float steps = sum / next_scale;
  const float kept = steps < 0.0f ? 0.0f : (steps > 255.0f ? 255.0f : static_cast<float>(steps));
  sum_out = sum;
  next = static_cast<uint8_t>(std::nearbyint(kept));
}

TEST(FusedOps, ResidualStepGivesTheNodesBits) {
  // Sums that land half way between two steps (2.5 rounds to 2, 3.5 to 4),
  // below 0 and past 255, every byte with random sums, and with a scale
  // that divides inexactly the sums nearest each half (where a product with
  // the inverse can round the other way); an odd count so the tail after
  // the vector steps is covered too, and the sum written over the one read
  // as the runtime may ask.
  // Each kind of vector step this processor has, and none.
  const float scale = 0.0599440932f;
  for (const auto& [steps, steps_name] :
       {std::pair{VectorSteps::Avx512, "AVX-512"}, std::pair{VectorSteps::Avx2, "AVX2"},
        std::pair{VectorSteps::None, "one at a time"}}) {
    if (!has_vector_steps(steps)) continue;
    SCOPED_TRACE(steps_name);
    for (const float next_scale : {0.5f, 0.0749924183f}) {
      SCOPED_TRACE(next_scale);
      std::vector<uint8_t> q = {0, 0, 0, 0, 0, 0, 255, 255};
      std::vector<float> sums = {1.25f, 1.75f, -3.0f, 200.0f, 0.0f, -0.0f, 1e30f, -1e30f};
      for (int k = -1; k < 257; ++k) {
        const float at_half = (static_cast<float>(k) + 0.5f) * next_scale;
        for (float s : {std::nextafter(at_half, -1e30f), at_half, std::nextafter(at_half, 1e30f)}) {
          q.push_back(0);
          sums.push_back(s);
        }
      }
      std::mt19937 rng(11);
      std::normal_distribution<float> spread(0.0f, 60.0f);
      for (int i = 0; i < 1001; ++i) {
        q.push_back(static_cast<uint8_t>(i % 256));
        sums.push_back(spread(rng));
      }
      const std::size_t n = q.size();
      std::vector<float> sum_out(n);
      std::vector<uint8_t> next(n);
      dequantize_add_quantize(q.data(), scale, sums.data(), next_scale, sum_out.data(), next.data(),
                              n, steps);
      std::vector<float> in_place = sums;
      std::vector<uint8_t> next_in_place(n);
      dequantize_add_quantize(q.data(), scale, in_place.data(), next_scale, in_place.data(),
                              next_in_place.data(), n, steps);
      // The last step, without the bytes: the same sums.
      std::vector<float> last = sums;
      dequantize_add(q.data(), scale, last.data(), last.data(), n, steps);
      for (std::size_t i = 0; i < n; ++i) {
        float want_sum = 0;
        uint8_t want_next = 0;
        residual_nodes(q[i], scale, sums[i], next_scale, want_sum, want_next);
        EXPECT_TRUE(same_bits(sum_out[i], want_sum)) << i << ": " << sum_out[i] << " " << want_sum;
        EXPECT_EQ(next[i], want_next) << i << ": sum " << want_sum;
        EXPECT_TRUE(same_bits(in_place[i], want_sum)) << i;
        EXPECT_TRUE(same_bits(last[i], want_sum)) << i;
        EXPECT_EQ(next_in_place[i], want_next) << i;
      }
      if (next_scale == 0.5f) {
        EXPECT_EQ(next[0], 2);
        EXPECT_EQ(next[1], 4);
      }
      EXPECT_EQ(next[2], 0);
      EXPECT_EQ(next[3], 255);
    }
  }
}

TEST(FusedOps, NeckPairsGiveTheNodesBits) {
  std::mt19937 rng(11);
  std::normal_distribution<float> spread(0.0f, 3.0f);
  constexpr std::size_t kPlanes = 5;
  constexpr std::size_t kHeight = 6;
  constexpr std::size_t kWidth = 10;
  constexpr std::size_t kPlane = kHeight * kWidth;
  std::vector<float> x(kPlanes * kPlane);
  for (float& v : x) v = spread(rng);
  x[0] = 1e-45f;
  x[1] = -0.0f;
  x[2] = 1e30f;
  const std::vector<float> scales = {0.0f, 1.0f / 3.0f, 0.999999f, 1e-7f, 0.5f};

  std::vector<float> out(x.size());
  add_scaled(x.data(), scales.data(), out.data(), kPlanes, kPlane);
  std::vector<float> in_place = x;
  add_scaled(in_place.data(), scales.data(), in_place.data(), kPlanes, kPlane);
  for (std::size_t i = 0; i < x.size(); ++i) {
    volatile float product = x[i] * scales[i / kPlane];
    volatile float want = x[i] + product;
    ASSERT_TRUE(same_bits(out[i], want)) << "AddScaled at " << i;
    ASSERT_TRUE(same_bits(in_place[i], want)) << "AddScaled in place at " << i;
  }

  std::vector<float> half(kPlanes * (kHeight / 2) * (kWidth / 2));
  for (float& v : half) v = spread(rng);
  add_upsampled(x.data(), half.data(), out.data(), kPlanes, kHeight, kWidth);
  in_place = x;
  add_upsampled(in_place.data(), half.data(), in_place.data(), kPlanes, kHeight, kWidth);
  for (std::size_t p = 0; p < kPlanes; ++p) {
    for (std::size_t y = 0; y < kHeight; ++y) {
      for (std::size_t c = 0; c < kWidth; ++c) {
        const std::size_t i = (p * kHeight + y) * kWidth + c;
        volatile float doubled = half[(p * (kHeight / 2) + y / 2) * (kWidth / 2) + c / 2];
        volatile float want = x[i] + doubled;
        ASSERT_TRUE(same_bits(out[i], want)) << "AddUpsampled at " << p << "," << y << "," << c;
        ASSERT_TRUE(same_bits(in_place[i], want)) << "AddUpsampled in place at " << i;
      }
    }
  }
}

// The two models' outputs for random inputs of three widths, bit for bit.
void expect_same_values(const OnnxSession& plain, const OnnxSession& fused) {
  for (int64_t width : {8, 37, 320}) {
    std::vector<float> x(2 * 3 * 48 * static_cast<std::size_t>(width));
    std::mt19937 rng(static_cast<unsigned>(width));
    std::uniform_real_distribution<float> values(-1.0f, 1.0f);
    for (float& v : x) v = values(rng);
    TensorInput input;
    input.name = "x";
    input.data = x.data();
    input.bytes = x.size() * sizeof(float);
    input.shape = {2, 3, 48, width};
    auto a = run_session(plain, {input});
    ASSERT_TRUE(a.ok()) << a.error().full();
    auto b = run_session(fused, {input});
    ASSERT_TRUE(b.ok()) << b.error().full();
    ASSERT_EQ(a->shape, b->shape);
    ASSERT_EQ(a->count, b->count);
    ASSERT_GT(a->count, 0u);
    EXPECT_EQ(std::memcmp(a->floats(), b->floats(), a->count * sizeof(float)), 0)
        << "width " << width;
  }
}

// The runtime runs a model with fused nodes (their operator registered by
// the session set-up) and gives the plain model's values bit for bit,
// through a convolution, an average pool after a fused node and a bare
// hard-swish (make_test_models.py), with the Clip bounds as attributes
// (opset 9, the recognition model) and as inputs (opset 11, the detection
// model).
TEST(FusedOps, FusedModelGivesThePlainModelsValues) {
  for (const char* name : {"chain", "chain11"}) {
    SCOPED_TRACE(name);
    auto plain = build_onnx_session(kData + "/" + name + ".onnx", 1);
    ASSERT_TRUE(plain.ok()) << plain.error().full();
    auto fused = build_onnx_session(kData + "/" + name + "_fused.onnx", 1);
    ASSERT_TRUE(fused.ok()) << fused.error().full();
    expect_same_values(*plain, *fused);
  }
}

// The shipped detection model and the one the engine loads, its chains and
// its neck's pairs fused (the runtime writing their results over their
// inputs), give the same probability map bit for bit on a page of text.
TEST(FusedOps, FusedDetectionModelGivesTheShippedModelsMap) {
  const std::string plain_path =
      std::string(OSTREL_MODELS_DIR) + "/sources/ppocr/ch_PP-OCRv4_det_infer.onnx";
  if (!std::ifstream(plain_path).good()) GTEST_SKIP() << "no shipped detection model";
  auto plain = build_onnx_session(plain_path);
  ASSERT_TRUE(plain.ok()) << plain.error().full();
  auto fused = build_onnx_session(std::string(OSTREL_MODELS_DIR) + "/ppocr/" + kDetModelFile);
  ASSERT_TRUE(fused.ok()) << fused.error().full();
  ASSERT_FALSE(plain->same_session(*fused));

  const RgbImage text = testing::read_png(kData + "/two_paragraphs.png");
  ASSERT_GT(text.width, 0u);
  const RgbImage page = testing::pasted(text, 960, 480, 30, 30);
  std::vector<float> pixels = detection_tensor(page);
  TensorInput x;
  x.name = "x";
  x.data = pixels.data();
  x.bytes = pixels.size() * sizeof(float);
  x.shape = {1, 3, 480, 960};
  auto a = run_session(*plain, {x});
  ASSERT_TRUE(a.ok()) << a.error().full();
  auto b = run_session(*fused, {x});
  ASSERT_TRUE(b.ok()) << b.error().full();
  ASSERT_EQ(a->shape, b->shape);
  ASSERT_EQ(a->count, 480u * 960u);
  EXPECT_EQ(std::memcmp(a->floats(), b->floats(), a->count * sizeof(float)), 0);
  // Text was found, so the map is not a flat one that any model gives.
  EXPECT_GT(*std::max_element(a->floats(), a->floats() + a->count), 0.9f);
}

}  // namespace
}  // namespace ostrel
