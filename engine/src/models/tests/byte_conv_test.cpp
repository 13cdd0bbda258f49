// The name model's byte convolution: each kind of vector steps against the
// sums written out one product at a time, and the node in the runtime
// against the runtime's own QLinearConv on the same constants.
#include "models/byte_conv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "models/onnx_runtime.h"

namespace ostrel {
namespace {

const std::string kData = OSTREL_TEST_DATA;

struct Case {
  std::size_t in, out, taps, dilation, pad, windows, length;
  uint8_t x_zero, y_zero;
};

// The convolution as its definition reads, one product at a time, with
// the requantisation of the runtime's scalar steps.
std::vector<uint8_t> plain_conv(const ByteConvWeights& w, const std::vector<uint8_t>& x,
                                std::size_t windows, std::size_t length) {
  const std::size_t reach = w.dilation * (w.taps - 1) + 1;
  const std::size_t padded = length + 2 * w.pad;
  const std::size_t out_len = padded < reach ? 0 : padded - reach + 1;
  std::vector<uint8_t> y(windows * out_len * w.out_channels);
  for (std::size_t n = 0; n < windows; ++n) {
    for (std::size_t t = 0; t < out_len; ++t) {
      for (std::size_t o = 0; o < w.out_channels; ++o) {
        int64_t sum = w.bias[o];
        for (std::size_t k = 0; k < w.taps; ++k) {
          const auto r = static_cast<int64_t>(t + k * w.dilation) - static_cast<int64_t>(w.pad);
          for (std::size_t c = 0; c < w.in_channels; ++c) {
            const int v = r < 0 || r >= static_cast<int64_t>(length)
                              ? w.x_zero
                              : x[(n * length + static_cast<std::size_t>(r)) * w.in_channels + c];
            sum += (v - w.x_zero) * w.weights[(o * w.in_channels + c) * w.taps + k];
          }
        }
        volatile float scale = w.x_scale * w.row_scales[o];
        volatile float out_scale = scale / w.y_scale;
        float v = static_cast<float>(sum) * out_scale;
        v = std::fmin(std::fmax(v, -static_cast<float>(w.y_zero)), 255.0f - w.y_zero);
        y[(n * out_len + t) * w.out_channels + o] =
            static_cast<uint8_t>(std::nearbyint(v) + w.y_zero);
      }
    }
  }
  return y;
}

// Random constants of a case: weights over the whole signed range with
// both ends present, and scales that put the sums across the whole byte
// range and past it.
ByteConvWeights random_weights(const Case& c, std::mt19937& rng) {
  ByteConvWeights w;
  w.in_channels = c.in;
  w.out_channels = c.out;
  w.taps = c.taps;
  w.dilation = c.dilation;
  w.pad = c.pad;
  std::uniform_int_distribution<int> weight(-128, 127);
  w.weights.resize(c.out * c.in * c.taps);
  for (int8_t& v : w.weights) v = static_cast<int8_t>(weight(rng));
  w.weights[0] = -128;
  w.weights[1] = 127;
  std::uniform_real_distribution<float> scale(0.002f, 0.02f);
  std::uniform_int_distribution<int32_t> bias(-20000, 20000);
  for (std::size_t o = 0; o < c.out; ++o) {
    w.row_scales.push_back(scale(rng));
    w.bias.push_back(bias(rng));
  }
  w.x_scale = 0.05f;
  w.x_zero = c.x_zero;
  w.y_scale = 0.9f + 0.01f * static_cast<float>(c.in);
  w.y_zero = c.y_zero;
  return w;
}

// Bytes as the name model's activations come: most small, many 0, some of
// 128 and over (which the AVX2 steps add apart), a few 255; the first row
// all 255, where the products of pairs are largest.
std::vector<uint8_t> random_rows(const Case& c, std::mt19937& rng) {
  std::vector<uint8_t> x(c.windows * c.length * c.in);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> small(0, 60);
  std::uniform_int_distribution<int> any(0, 255);
  for (uint8_t& v : x) {
    const int k = kind(rng);
    v = static_cast<uint8_t>(k < 3 ? 0 : (k < 7 ? small(rng) : (k < 9 ? any(rng) : 255)));
  }
  for (std::size_t i = 0; i < c.in && i < x.size(); ++i) x[i] = 255;
  return x;
}

TEST(ByteConv, EveryKindOfStepsGivesThePlainSums) {
  // The model's shapes (48 and 56 channels, dilations 1 to 8 with their
  // pads), channels that are no multiple of 4 or 8, more than 64 output
  // channels, two taps and five, windows shorter than the taps' reach and
  // of one row, zero points 0 and 128 in and out.
  const std::vector<Case> cases = {
      {48, 56, 3, 1, 1, 3, 37, 128, 0}, {56, 56, 3, 1, 1, 2, 256, 0, 0},
      {56, 56, 3, 2, 2, 2, 41, 0, 0},   {56, 56, 3, 4, 4, 1, 9, 0, 0},
      {56, 56, 3, 8, 8, 2, 20, 0, 0},   {56, 56, 3, 8, 8, 1, 1, 0, 0},
      {13, 21, 3, 3, 3, 2, 17, 7, 3},   {5, 3, 2, 5, 1, 2, 12, 0, 128},
      {30, 72, 5, 2, 4, 1, 33, 0, 9},   {56, 56, 3, 8, 0, 1, 10, 0, 0},
      {7, 9, 1, 1, 0, 2, 5, 200, 0},
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << "->" << c.out << " taps " << c.taps << " dilation "
                                    << c.dilation << " pad " << c.pad << " length " << c.length
                                    << " zeros " << int{c.x_zero} << "," << int{c.y_zero});
    const ByteConvWeights w = random_weights(c, rng);
    const std::vector<uint8_t> x = random_rows(c, rng);
    const std::vector<uint8_t> want = plain_conv(w, x, c.windows, c.length);
    const ByteConv conv(w);
    ASSERT_EQ(conv.out_length(c.length) * c.windows * c.out, want.size());
    for (const auto& [steps, name] :
         {std::pair{VectorSteps::Best, "best"}, std::pair{VectorSteps::Avx512, "VNNI"},
          std::pair{VectorSteps::Avx2, "AVX2"}, std::pair{VectorSteps::None, "one at a time"}}) {
      if (!has_vector_steps(steps)) continue;
      SCOPED_TRACE(name);
      std::vector<uint8_t> y(want.size() + 1, 0xA5);
      conv.run(x.data(), c.windows, c.length, y.data(), steps);
      EXPECT_EQ(y.back(), 0xA5) << "written past the output";
      y.pop_back();
      EXPECT_EQ(y, want);
    }
  }
}

// The first convolution over the table rows that ids pick gives the
// convolution of those rows written out, at every window edge, and so does
// a second copy of the same table and weights (which takes the first one's
// sums).
TEST(ByteConv, EmbeddingRowsGiveTheConvolutionOfTheRowsPicked) {
  const std::vector<Case> cases = {{48, 56, 3, 1, 1, 3, 37, 128, 0},
                                   {13, 21, 3, 3, 3, 2, 5, 7, 3},
                                   {13, 21, 5, 2, 1, 2, 1, 128, 0}};
  std::mt19937 rng(9);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << "->" << c.out << " length " << c.length);
    const ByteConvWeights w = random_weights(c, rng);
    constexpr std::size_t kRows = 50;
    const Case table_case{c.in, c.out, c.taps, c.dilation, c.pad, 1, kRows, 0, 0};
    const std::vector<uint8_t> table = random_rows(table_case, rng);
    std::vector<int64_t> ids(c.windows * c.length);
    std::uniform_int_distribution<int64_t> id(0, kRows - 1);
    for (int64_t& v : ids) v = id(rng);
    ids[0] = 0;
    ids.back() = kRows - 1;
    std::vector<uint8_t> rows;
    for (int64_t v : ids) {
      const auto* row = table.data() + static_cast<std::size_t>(v) * c.in;
      rows.insert(rows.end(), row, row + c.in);
    }
    const std::vector<uint8_t> want = plain_conv(w, rows, c.windows, c.length);
    const EmbeddingConv conv(ByteConv(w), table.data(), kRows);
    const EmbeddingConv copy(ByteConv(w), table.data(), kRows);
    for (VectorSteps steps : {VectorSteps::Best, VectorSteps::None}) {
      std::vector<uint8_t> y(want.size());
      conv.run(ids.data(), c.windows, c.length, y.data(), steps);
      EXPECT_EQ(y, want) << static_cast<int>(steps);
      std::vector<uint8_t> y_copy(want.size());
      copy.run(ids.data(), c.windows, c.length, y_copy.data(), steps);
      EXPECT_EQ(y_copy, want) << static_cast<int>(steps);
    }
  }
}

// Rows of 255 against weights of 127 and -128: every pair of products at
// the top of the 16-bit range, where a sum of two saturates.
TEST(ByteConv, LargestProductsAreSummedExactly) {
  for (const int top : {127, -128}) {
    SCOPED_TRACE(top);
    ByteConvWeights w;
    w.in_channels = 8;
    w.out_channels = 8;
    w.taps = 3;
    w.dilation = 1;
    w.pad = 1;
    w.weights.assign(8 * 8 * 3, static_cast<int8_t>(top));
    w.row_scales.assign(8, 1.0f);
    w.bias.assign(8, 0);
    w.x_scale = 1.0f / 8192;
    w.y_scale = 1.0f;
    const std::vector<uint8_t> x(4 * 8, 255);
    const std::vector<uint8_t> want = plain_conv(w, x, 1, 4);
    // 24 products of 255 · 127 at inner rows: 777,240 / 8192 rounds to 95.
    if (top == 127) {
      EXPECT_EQ(want[8], 95);
    }
    const ByteConv conv(w);
    for (VectorSteps steps : {VectorSteps::Avx512, VectorSteps::Avx2, VectorSteps::None}) {
      if (!has_vector_steps(steps)) continue;
      std::vector<uint8_t> y(want.size());
      conv.run(x.data(), 1, 4, y.data(), steps);
      EXPECT_EQ(y, want) << static_cast<int>(steps);
    }
  }
}

// Two convolutions of the model's kind (zero point 128 into an odd number
// of channels, then zero point 0 with five taps and dilation 2) in the
// runtime: the engine's nodes give the bytes of the runtime's QLinearConv
// nodes (make_test_models.py), read back as floats, for windows of several
// lengths, one shorter than the second's reach. The weights stay within
// ±64, where the runtime's own sums are exact on every processor.
// The same with the table read by the first node itself.
TEST(ByteConv, NodesGiveTheRuntimesConvolutionBytes) {
  auto reference = build_onnx_session(kData + "/conv_qlinear.onnx", 1);
  ASSERT_TRUE(reference.ok()) << reference.error().full();
  auto engine = build_onnx_session(kData + "/conv_bytes.onnx", 1);
  ASSERT_TRUE(engine.ok()) << engine.error().full();
  auto embedding = build_onnx_session(kData + "/conv_embedding.onnx", 1);
  ASSERT_TRUE(embedding.ok()) << embedding.error().full();
  std::mt19937 rng(3);
  std::uniform_int_distribution<int64_t> id(0, 63);
  for (const auto& [windows, length] : {std::pair<int64_t, int64_t>{1, 1}, {3, 40}, {2, 257}}) {
    SCOPED_TRACE(testing::Message() << windows << " windows of " << length);
    std::vector<int64_t> ids(static_cast<std::size_t>(windows * length));
    for (int64_t& v : ids) v = id(rng);
    TensorInput input;
    input.name = "ids";
    input.type = TensorType::Int64;
    input.data = ids.data();
    input.bytes = ids.size() * sizeof(int64_t);
    input.shape = {windows, length};
    auto a = run_session(*reference, {input});
    ASSERT_TRUE(a.ok()) << a.error().full();
    auto b = run_session(*engine, {input});
    ASSERT_TRUE(b.ok()) << b.error().full();
    ASSERT_EQ(a->shape, b->shape);
    ASSERT_EQ(a->count, b->count);
    ASSERT_GT(a->count, 0u);
    EXPECT_EQ(std::memcmp(a->floats(), b->floats(), a->count * sizeof(float)), 0);
    auto c = run_session(*embedding, {input});
    ASSERT_TRUE(c.ok()) << c.error().full();
    ASSERT_EQ(a->count, c->count);
    EXPECT_EQ(std::memcmp(a->floats(), c->floats(), a->count * sizeof(float)), 0);
    // Not all the same byte: the rows reach past 0 and the top.
    const float* f = a->floats();
    EXPECT_NE(*std::min_element(f, f + a->count), *std::max_element(f, f + a->count));
  }
}

// An id outside the table fails the run with the node's message instead
// of reading past the table, as the runtime's Gather does.
TEST(ByteConv, AnIdOutsideTheTableFailsTheRun) {
  auto embedding = build_onnx_session(kData + "/conv_embedding.onnx", 1);
  ASSERT_TRUE(embedding.ok()) << embedding.error().full();
  for (const int64_t bad : {int64_t{64}, int64_t{-1}}) {
    std::vector<int64_t> ids = {1, 2, bad, 3};
    TensorInput input;
    input.name = "ids";
    input.type = TensorType::Int64;
    input.data = ids.data();
    input.bytes = ids.size() * sizeof(int64_t);
    input.shape = {1, 4};
    auto out = run_session(*embedding, {input});
    ASSERT_FALSE(out.ok()) << bad;
    EXPECT_NE(out.error().full().find("outside the table"), std::string::npos)
        << out.error().full();
  }
}

}  // namespace
}  // namespace ostrel
