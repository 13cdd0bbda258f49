#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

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

// A stretch read on the copy of a page turned by `skew` degrees, drawn on
// the page as given: upright pieces that hold every point of the stretch,
// each rising at most a quarter of its height more than the stretch does.
TEST(BoxesOnPage, FollowTheSlantInUprightPieces) {
  const PixelBox stretch{100, 300, 700, 340};
  EXPECT_EQ(boxes_on_page(stretch, 0.0f, 1000, 800), std::vector<PixelBox>{stretch});
  struct Case {
    float skew;
    std::size_t pieces;  // 600 px at 40 px high: sin(skew)·600 / 10 px
  };
  for (const Case& c : {Case{0.7f, 1}, Case{1.5f, 2}, Case{-1.0f, 2}, Case{3.0f, 4}}) {
    const std::vector<PixelBox> pieces = boxes_on_page(stretch, c.skew, 1000, 800);
    EXPECT_EQ(pieces.size(), c.pieces) << c.skew;
    const SkewFrame frame(1000, 800, c.skew);
    for (float x = 100; x <= 700; x += 5) {
      for (float y = 300; y <= 340; y += 5) {
        const std::pair<float, float> at = frame.to_page(x, y);
        const float px = at.first;
        const float py = at.second;
        const bool held = std::any_of(pieces.begin(), pieces.end(), [&](const PixelBox& b) {
          return px >= b.x0 && px <= b.x1 && py >= b.y0 && py <= b.y1;
        });
        EXPECT_TRUE(held) << c.skew << ": (" << x << ", " << y << ")";
      }
    }
    for (const PixelBox& b : pieces) EXPECT_LE(b.y1 - b.y0, 40u + 10u + 2u) << c.skew;
    // The frame maps back to the copy.
    const auto [px, py] = frame.to_page(650, 310);
    const auto [cx, cy] = frame.to_copy(px, py);
    EXPECT_NEAR(cx, 650, 0.01);
    EXPECT_NEAR(cy, 310, 0.01);
  }
}

}  // namespace
}  // namespace ostrel
