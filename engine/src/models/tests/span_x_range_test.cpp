#include <gtest/gtest.h>

#include <cmath>

#include "models/ocr_layout.h"

namespace ostrel {
namespace {

OcrBox box_of(std::string text, std::vector<float> xs = {}) {
  OcrBox b;
  b.text = std::move(text);
  b.xs = std::move(xs);
  b.x0 = 100;
  b.y0 = 50;
  b.x1 = 310;
  b.y1 = 70;
  return b;
}

TEST(SpanXRange, EstimatesFromWeightsWithoutCentres) {
  // "ab中": weights 0.55, 0.55, 1.0 over 210 px; the 中 starts at 1.1/2.1 of
  // the width, less the 0.55·height pad, and ends at the box edge.
  const PixelBox r = span_x_range(box_of("ab中"), 2, 2);
  EXPECT_EQ(r.x0, static_cast<uint32_t>(std::floor(100 + 210 * 1.1 / 2.1 - 0.55 * 20)));
  EXPECT_EQ(r.x1, 310u);
  EXPECT_EQ(r.y0, 50u);
  EXPECT_EQ(r.y1, 70u);
  // Leading white space is not part of the trimmed text.
  EXPECT_EQ(span_x_range(box_of("  ab中 "), 2, 2), r);
}

TEST(SpanXRange, ExactEdgesFromCentresAndEitherOrder) {
  // Centres of "张三丰" at 130, 200, 270: edges halfway between them.
  const OcrBox b = box_of("张三丰", {130, 200, 270});
  const PixelBox mid = span_x_range(b, 1, 1);
  EXPECT_EQ(mid.x0, 165u);
  EXPECT_EQ(mid.x1, 235u);
  EXPECT_EQ(span_x_range(b, 0, 0).x0, 100u);  // first character: the box's left edge
  EXPECT_EQ(span_x_range(b, 2, 2).x1, 310u);  // last character: the box's right edge
  EXPECT_EQ(span_x_range(b, 2, 0), span_x_range(b, 0, 2));
  // Indices past the centres fall back to the estimate instead of reading
  // beyond them.
  const PixelBox past = span_x_range(b, 0, 7);
  EXPECT_EQ(past.x0, 100u);
  EXPECT_EQ(past.x1, 310u);
}

}  // namespace
}  // namespace ostrel
