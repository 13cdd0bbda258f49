// The name model's convolutions on bytes, done by the engine (the model
// names them as nodes "DilatedConvBytes" of the domain "ostrel", see
// tools/ner/quantize_activations.py): one dilated 1-D convolution over
// windows of channels-last rows, bytes in and bytes out.
//
// The runtime's own integer convolution copies every row three times
// (once a tap) into a matrix and, on processors without VNNI, multiplies
// bytes in pairs whose 16-bit sums may saturate. Here the taps read the
// rows where they are, and every product is summed exactly in 32 bits, so
// the bytes written are the exact requantised sums on every processor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "models/fused_ops.h"

namespace ostrel {

inline constexpr const char* kDilatedConvBytesOp = "DilatedConvBytes";
inline constexpr const char* kEmbeddingConvBytesOp = "EmbeddingConvBytes";

// The convolution's constants, as the runtime's QLinearConv reads them:
// weights [out][in][taps] as signed bytes with zero point 0 and a scale a
// row, the bias in steps of x_scale · row scale, the input and output
// bytes with their scale and zero point.
struct ByteConvWeights {
  std::size_t in_channels = 0;
  std::size_t out_channels = 0;
  std::size_t taps = 0;
  std::size_t dilation = 1;
  std::size_t pad = 0;  // zero-point rows before and after each window
  std::vector<int8_t> weights;
  std::vector<float> row_scales;
  std::vector<int32_t> bias;
  float x_scale = 1;
  uint8_t x_zero = 0;
  float y_scale = 1;
  uint8_t y_zero = 0;
};

// y[n][t][o] = requantised (bias[o] + Σ_k Σ_c (x[n][t + k·dilation - pad][c]
// - x_zero) · w[o][c][k]): the sum as a float times x_scale · row_scale[o]
// / y_scale (that product and quotient rounded in that order, as the
// runtime rounds them), kept within the bytes around y_zero, rounded half
// to even, plus y_zero. Rows outside a window read as x_zero.
class ByteConv {
 public:
  explicit ByteConv(ByteConvWeights weights);

  const ByteConvWeights& weights() const { return w_; }
  // Rows of output a window of `length` rows gives (0 when the taps do not
  // fit in the padded window).
  std::size_t out_length(std::size_t length) const;
  // `windows` windows of `length` rows of in_channels bytes each, into
  // windows × out_length(length) rows of out_channels bytes.
  void run(const uint8_t* x, std::size_t windows, std::size_t length, uint8_t* y,
           VectorSteps steps = VectorSteps::Best) const;

 private:
  friend class EmbeddingConv;
  ByteConvWeights w_;
  std::size_t out_padded_ = 0;  // out_channels rounded up to a multiple of 8
  std::size_t in_fours_ = 0;    // in_channels rounded up to a multiple of 4, over 4
  std::size_t in_pairs_ = 0;    // in_channels rounded up to a multiple of 2, over 2
  std::vector<float> out_scales_;
  // [taps][in_fours][out_padded][4] and [taps][in_pairs][out_padded][2]
  // (see byte_conv.cpp for which steps read which), and 128 · w as
  // [taps][in_channels][out_padded].
  std::vector<int8_t> fours_;
  std::vector<int16_t> pairs_;
  std::vector<int32_t> high_;
  // bias[o] - x_zero · Σ w[o], for the steps that read the bytes as they are.
  std::vector<int32_t> shifted_bias_;
  // The same for the VNNI steps, sixteen output channels a vector.
  std::size_t wide_padded_ = 0;
  std::vector<int8_t> wide_fours_;
  std::vector<float> wide_scales_;
  std::vector<int32_t> wide_shifted_bias_;
  std::vector<int32_t> bias_padded_;
};

// The first convolution of the name model reads the rows of its embedding
// table that the token ids pick. Its sums for each row of the table and each
// tap are made once (the same exact sums), so that a token costs three
// lookups instead of a convolution over its neighbours' rows. The sums are
// made at the first use and shared by every copy of the same table and
// weights in the process (about 3 MB for the name model).
class EmbeddingConv {
 public:
  // `table`: `rows` rows of conv.weights().in_channels bytes.
  EmbeddingConv(ByteConv conv, const uint8_t* table, std::size_t rows);

  const ByteConv& conv() const { return conv_; }
  std::size_t rows() const { return rows_; }
  // ByteConv::run over the rows `ids` pick (`windows` × `length` of them,
  // each below rows(), which the caller checks).
  void run(const int64_t* ids, std::size_t windows, std::size_t length, uint8_t* y,
           VectorSteps steps = VectorSteps::Best) const;

 private:
  ByteConv conv_;
  std::size_t rows_ = 0;
  // [rows][taps][out_padded]: bias not included.
  std::shared_ptr<const std::vector<int32_t>> sums_;
};

}  // namespace ostrel
