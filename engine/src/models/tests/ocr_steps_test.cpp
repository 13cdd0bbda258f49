// The pure steps of reading a page: resize, deskew, detection geometry,
// the wide-box split, batches and widths, CTC decoding and centres.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "image/resize.h"
#include "models/ocr_detect.h"
#include "models/ocr_recognize.h"
#include "test_images.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

using testing::canvas;
using testing::fill;

// Dark horizontal bars on white, like lines of text.
RgbImage striped_page(std::size_t width, std::size_t height) {
  RgbImage page = canvas(width, height);
  for (std::size_t y = 100; y + 20 < height - 100; y += 60) fill(page, 80, y, width - 80, y + 14);
  return page;
}

TEST(ResizeTriangle, ShrinkingKeepsThinStrokesAndEnlargingIsBilinear) {
  // A 1-pixel line shrunk 4x: a plain bilinear sample would mostly miss it.
  RgbImage lines = canvas(64, 64);
  for (std::size_t y = 1; y < 64; y += 8) fill(lines, 0, y, 64, y + 1);
  const RgbImage small = resize_triangle(lines, 16, 16);
  for (std::size_t y = 0; y < 16; y += 2) {
    EXPECT_LT(small.at(8, y)[0], 235) << "row " << y;
  }

  const RgbImage grey = resize_triangle(canvas(37, 23, 77), 11, 50);
  for (uint8_t v : grey.pixels) ASSERT_EQ(v, 77);

  RgbImage two = canvas(2, 1);
  fill(two, 0, 0, 1, 1, 0);  // black, white
  const RgbImage wide = resize_triangle(two, 4, 1);
  EXPECT_EQ(wide.at(0, 0)[0], 0);
  EXPECT_EQ(wide.at(1, 0)[0], 64);  // 0.75 · 0 + 0.25 · 255
  EXPECT_EQ(wide.at(2, 0)[0], 191);
  EXPECT_EQ(wide.at(3, 0)[0], 255);

  EXPECT_EQ(resize_triangle(RgbImage{}, 3, 2).pixels, std::vector<uint8_t>(18, 255));
}

TEST(Deskew, FindsTiltsOverThresholdAndIgnoresSparsePages) {
  const RgbImage level = striped_page(1200, 900);
  struct Case {
    float tilt;
    float want;
  };
  for (const Case& c : std::vector<Case>{{3.0f, 3.0f}, {-2.0f, -2.0f}, {0.0f, 0.0f}}) {
    const RgbImage tilted = rotate_image(level, -c.tilt);
    EXPECT_NEAR(estimate_skew(tilted), c.want, 0.1) << c.tilt;
  }
  // A tenth of a degree stays below the 0.15 that turns a page.
  EXPECT_LT(std::abs(estimate_skew(rotate_image(level, -0.1f))), 0.15f);

  // Fewer than 200 dark points in the reduced copy: no angle.
  RgbImage sparse = rotate_image(canvas(1000, 1000), 0);
  fill(sparse, 100, 500, 299, 501);  // 199 dark pixels
  EXPECT_EQ(estimate_skew(rotate_image(sparse, 3)), 0.0f);
  EXPECT_EQ(estimate_skew(RgbImage{}), 0.0f);
}

struct DarkPoint {
  float x = 0;
  float y = 0;
};

// How densely the points fill rows when the page is turned by `angle`: the
// spread of the counts of rows, the points binned one at a time about the
// centre of a w × h page.
double point_skew_score(const std::vector<DarkPoint>& points, std::size_t w, std::size_t h,
                        float angle) {
  const std::size_t n = 2 * (w + h);
  std::vector<uint32_t> bins(n, 0);
  const float rad = angle * 0.017453292f;
  const float s = std::sin(rad);
  const float c = std::cos(rad);
  const float half = static_cast<float>(n) * 0.5f;
  for (const DarkPoint& p : points) {
    const float v = p.y * c - p.x * s + half;
    const std::size_t index = v > 0 ? static_cast<std::size_t>(std::min(v, 1e18f)) : 0;
    if (index < n) bins[index] += 1;
  }
  double sum = 0;
  for (uint32_t b : bins) sum += static_cast<double>(b);
  const double mean = sum / static_cast<double>(n);
  double score = 0;
  for (uint32_t b : bins)
    score += (static_cast<double>(b) - mean) * (static_cast<double>(b) - mean);
  return score;
}

// The deskew as it was first written: every dark point of the reduced copy
// scored one at a time, the copy made even at scale one. The estimate must
// give its angle on every page.
float skew_one_point_at_a_time(const RgbImage& image) {
  if (image.width == 0 || image.height == 0) return 0;
  const float s = std::min(1000.0f / static_cast<float>(std::max(image.width, image.height)), 1.0f);
  const auto w = static_cast<std::size_t>(static_cast<float>(image.width) * s);
  const auto h = static_cast<std::size_t>(static_cast<float>(image.height) * s);
  if (w == 0 || h == 0) return 0;
  const RgbImage small = resize_triangle(image, w, h);
  std::vector<DarkPoint> points;
  const float cx = static_cast<float>(w) * 0.5f;
  const float cy = static_cast<float>(h) * 0.5f;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const uint8_t* p = small.at(x, y);
      if (p[0] + p[1] + p[2] < 384)
        points.push_back({static_cast<float>(x) - cx, static_cast<float>(y) - cy});
    }
  }
  if (points.size() < 200) return 0;
  float best = 0;
  double best_score = point_skew_score(points, w, h, 0.0f);
  auto choose = [&](float angle) {
    const double score = point_skew_score(points, w, h, angle);
    if (score > best_score) {
      best = angle;
      best_score = score;
    }
  };
  for (int j = -25; j <= 25; ++j) choose(static_cast<float>(j) * 0.2f);
  const float coarse = best;
  for (int k = -10; k <= 10; ++k) choose(coarse + static_cast<float>(k) * 0.02f);
  return best;
}

// Pages of every kind: noise of any density, bars (lines of text) and
// scattered marks, tilted or not, small, at the reduction's bound and above
// it.
std::vector<RgbImage> generated_pages() {
  std::mt19937 rng(48);
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  std::vector<RgbImage> pages;
  for (int i = 0; i < 240; ++i) {
    RgbImage page = canvas(1 + below(140), 1 + below(140));
    const std::size_t density = below(101);
    for (uint8_t& v : page.pixels)
      v = below(100) < density ? static_cast<uint8_t>(below(128)) : 255;
    pages.push_back(std::move(page));
  }
  for (int i = 0; i < 60; ++i) {
    RgbImage page = canvas(40 + below(400), 40 + below(300));
    const std::size_t pitch = 4 + below(30);
    const std::size_t thick = 1 + below(pitch - 1);
    for (std::size_t y = below(pitch); y < page.height; y += pitch)
      fill(page, below(page.width / 4 + 1), y, page.width - below(page.width / 4 + 1), y + thick);
    for (int k = below(40); k > 0; --k) {
      const std::size_t x = below(page.width), y = below(page.height);
      fill(page, x, y, x + 1 + below(6), y + 1 + below(6), static_cast<uint8_t>(below(128)));
    }
    const float tilt = static_cast<float>(below(1201)) / 100.0f - 6.0f;
    pages.push_back(i % 3 == 0 ? page : rotate_image(page, tilt));
  }
  for (const auto& [w, h] : std::vector<std::pair<std::size_t, std::size_t>>{
           {1000, 700}, {1001, 640}, {700, 1000}, {1240, 1754}, {3, 1500}}) {
    const float tilt = static_cast<float>(below(1001)) / 100.0f - 5.0f;
    pages.push_back(rotate_image(striped_page(w, h), tilt));
  }
  return pages;
}

TEST(Deskew, TheSameAngleAsScoringEachPointAlone) {
  const std::vector<RgbImage> pages = generated_pages();
  std::size_t tilted = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const float want = skew_one_point_at_a_time(pages[i]);
    EXPECT_EQ(estimate_skew(pages[i]), want) << "page " << i;
    if (want != 0) ++tilted;
  }
  EXPECT_GT(tilted, pages.size() / 4);  // the pages exercise the search, not the early outs
}

// Why a page within the reduction's bound is not copied: at scale one the
// filter gives each byte back.
TEST(ResizeTriangle, ScaleOneGivesThePageBack) {
  for (const RgbImage& page : generated_pages()) {
    if (page.width > 1000 || page.height > 1000) continue;
    EXPECT_EQ(resize_triangle(page, page.width, page.height).pixels, page.pixels);
  }
}

TEST(Deskew, RotationFillsFromOutsideWithWhite) {
  const RgbImage black = canvas(200, 100, 0);
  const RgbImage turned = rotate_image(black, 3);
  ASSERT_EQ(turned.width, 200u);
  ASSERT_EQ(turned.height, 100u);
  EXPECT_EQ(turned.at(0, 0)[0], 255);
  EXPECT_EQ(turned.at(199, 99)[2], 255);
  EXPECT_EQ(turned.at(100, 50)[1], 0);
  // Angle 0 copies the page except the last row and column, which have no
  // neighbour to interpolate with.
  RgbImage page = striped_page(300, 300);
  const RgbImage same = rotate_image(page, 0);
  EXPECT_EQ(same.at(150, 100)[0], page.at(150, 100)[0]);
  EXPECT_EQ(same.at(299, 0)[0], 255);
}

TEST(Deskew, SameAngleAndPixelsOnAnyNumberOfThreads) {
  const RgbImage tilted = rotate_image(striped_page(1200, 900), -2.3f);
  const float angle = estimate_skew(tilted, 1);
  EXPECT_NEAR(angle, 2.3f, 0.1);
  for (std::size_t parts : {2, 3, 8}) {
    EXPECT_EQ(estimate_skew(tilted, parts), angle) << parts;
    EXPECT_EQ(rotate_image(tilted, angle, parts).pixels, rotate_image(tilted, angle, 1).pixels)
        << parts;
  }
}

TEST(Detection, InputTensorHoldsTheNormalisedPlanesInBgrOrder) {
  // Every byte value in every channel, in more pixels than one band takes.
  RgbImage input = canvas(512, 300);
  for (std::size_t i = 0; i < input.width * input.height; ++i) {
    input.pixels[i * 3] = static_cast<uint8_t>(i);
    input.pixels[i * 3 + 1] = static_cast<uint8_t>(i * 7);
    input.pixels[i * 3 + 2] = static_cast<uint8_t>(255 - i);
  }
  const std::size_t plane = input.width * input.height;
  for (std::size_t parts : {1, 8}) {
    const std::vector<float> tensor = detection_tensor(input, parts);
    ASSERT_EQ(tensor.size(), plane * 3);
    for (std::size_t i = 0; i < plane; i += 37) {
      const uint8_t* p = input.at(i % input.width, i / input.width);
      EXPECT_EQ(tensor[i], (static_cast<float>(p[2]) / 255.0f - 0.485f) / 0.229f) << i;
      EXPECT_EQ(tensor[plane + i], (static_cast<float>(p[1]) / 255.0f - 0.456f) / 0.224f) << i;
      EXPECT_EQ(tensor[2 * plane + i], (static_cast<float>(p[0]) / 255.0f - 0.406f) / 0.225f) << i;
    }
  }
}

TEST(Detection, InputSizes) {
  struct Case {
    std::size_t w, h, want_w, want_h;
  };
  for (const Case& c : std::vector<Case>{{1000, 3000, 544, 1600},
                                         {10, 10, 32, 32},
                                         {1240, 1754, 1120, 1600},
                                         {3200, 40, 1600, 32}}) {
    const DetectionSize s = detection_size(c.w, c.h);
    EXPECT_EQ(s.width, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.want_h) << c.w << "x" << c.h;
  }
}

struct MapBlock {
  std::size_t x0, y0, x1, y1;
  float p;
};

std::vector<float> map_with(std::size_t w, std::size_t h, const std::vector<MapBlock>& blocks) {
  std::vector<float> map(w * h, 0.01f);
  for (const MapBlock& b : blocks) {
    for (std::size_t y = b.y0; y < b.y1; ++y) {
      for (std::size_t x = b.x0; x < b.x1; ++x) map[y * w + x] = b.p;
    }
  }
  return map;
}

TEST(Detection, ComponentsBecomeUnclippedBoxes) {
  // 16 × 8 block, scale 2: d = 8·16·1.5 / (24·2) = 4.
  auto one = map_with(32, 32, {{8, 12, 24, 20, 0.9f}});
  EXPECT_EQ(boxes_from_probability_map(one.data(), 32, 32, 64, 64),
            (std::vector<PixelBox>{{8, 16, 56, 48}}));

  struct Case {
    const char* name;
    std::vector<MapBlock> blocks;
    std::size_t boxes;
  };
  const std::vector<Case> cases = {
      {"two words with a gap", {{4, 10, 30, 20, 0.9f}, {40, 10, 70, 20, 0.9f}}, 2},
      {"two pixels high", {{4, 10, 60, 12, 0.9f}}, 0},
      {"two pixels wide", {{4, 10, 6, 30, 0.9f}}, 0},
      {"mean 0.49", {{4, 10, 60, 20, 0.49f}}, 0},
      {"mean 0.5", {{4, 10, 60, 20, 0.5f}}, 1},
      {"below the mask", {{4, 10, 60, 20, 0.3f}}, 0},
  };
  for (const Case& c : cases) {
    auto map = map_with(96, 32, c.blocks);
    EXPECT_EQ(boxes_from_probability_map(map.data(), 96, 32, 96, 32).size(), c.boxes) << c.name;
  }

  // Boxes stay inside the page at its edges.
  auto edge = map_with(32, 32, {{0, 0, 32, 6, 0.9f}});
  const auto boxes = boxes_from_probability_map(edge.data(), 32, 32, 50, 40);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].x0, 0u);
  EXPECT_EQ(boxes[0].y0, 0u);
  EXPECT_EQ(boxes[0].x1, 50u);
  EXPECT_LE(boxes[0].y1, 40u);
}

TEST(WideBoxes, SplitAtGapsOfNineTenthsOfTheHeight) {
  RgbImage page = canvas(400, 60);
  fill(page, 10, 24, 50, 36);    // word one, from the box's left edge
  fill(page, 60, 24, 70, 36);    // 10 blank columns later: same piece
  fill(page, 100, 24, 150, 36);  // 30 blank columns ≥ 0.9 · 20 = 18: new piece
  const PixelBox box{10, 20, 310, 40};
  // pad = 20 / 6 = 3; the first (closed) piece may reach left of the box.
  EXPECT_EQ(split_wide_boxes(page, {box}),
            (std::vector<PixelBox>{{7, 20, 73, 40}, {97, 20, 153, 40}}));

  // Narrow boxes and boxes without ink stay as they are.
  const PixelBox narrow{10, 20, 69, 40};
  const PixelBox blank{200, 0, 399, 20};
  EXPECT_EQ(split_wide_boxes(page, {narrow, blank}), (std::vector<PixelBox>{narrow, blank}));

  // The last piece is limited at the box's left edge.
  RgbImage single = canvas(400, 60);
  fill(single, 12, 24, 200, 36);
  EXPECT_EQ(split_wide_boxes(single, {{10, 20, 310, 40}}),
            (std::vector<PixelBox>{{10, 20, 203, 40}}));
}

TEST(RecognitionBatches, SortedByAspectInBatchesOfEight) {
  std::vector<PixelBox> boxes;
  for (uint32_t i = 0; i < 9; ++i) boxes.push_back({0, 0, 100 - i * 10, 10});
  const auto batches = recognition_batches(boxes);
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0], (std::vector<std::size_t>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(batches[1], (std::vector<std::size_t>{0}));
  // Equal keys keep their order.
  const auto equal = recognition_batches({{0, 0, 20, 10}, {5, 5, 25, 15}, {0, 0, 10, 10}});
  EXPECT_EQ(equal[0], (std::vector<std::size_t>{2, 0, 1}));
  EXPECT_TRUE(recognition_batches({}).empty());
}

TEST(RecognitionBatches, CropAndTensorWidths) {
  struct Case {
    PixelBox box;
    std::size_t width;
  };
  for (const Case& c : std::vector<Case>{{{0, 0, 2000, 20}, 3200},
                                         {{0, 0, 100, 40}, 120},
                                         {{0, 0, 4, 40}, 8},
                                         {{0, 0, 5, 0}, 240}}) {
    EXPECT_EQ(crop_width(c.box), c.width) << c.box.x1 << "x" << c.box.y1;
  }
  EXPECT_EQ(batch_width(200), 320u);
  EXPECT_EQ(batch_width(900), 900u);
}

// Logits that pick one class per step.
std::vector<float> steps_of(const std::vector<std::size_t>& classes, std::size_t c) {
  std::vector<float> out(classes.size() * c, 0.0f);
  for (std::size_t t = 0; t < classes.size(); ++t) out[t * c + classes[t]] = 12.0f;
  return out;
}

TEST(CtcDecode, RunsBlanksAndTableEdges) {
  const std::vector<std::string> chars = {"", "a", "b", "c", "d", "e", "f", "g", "中文", " "};
  struct Piece {
    std::size_t start, end;
  };
  struct Case {
    std::vector<std::size_t> classes;
    std::string text;
    std::vector<Piece> pieces;
    std::size_t c = 10;
  };
  const std::vector<Case> cases = {
      {{0, 5, 5, 0, 5}, "ee", {{1, 2}, {4, 4}}},
      {{5, 5, 7}, "eg", {{0, 1}, {2, 2}}},
      {{0, 0, 0}, "", {}},
      // A class beyond the table emits nothing; repeated, it extends the
      // last piece.
      {{5, 11, 11, 5}, "ee", {{0, 2}, {3, 3}}, 12},
      {{8, 8, 0, 1}, "中文a", {{0, 1}, {3, 3}}},
  };
  for (const Case& c : cases) {
    const auto logits = steps_of(c.classes, c.c);
    const CtcResult r = ctc_decode(logits.data(), c.classes.size(), c.c, chars);
    EXPECT_EQ(r.text, c.text);
    ASSERT_EQ(r.pieces.size(), c.pieces.size()) << c.text;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      EXPECT_EQ(r.pieces[i].start, c.pieces[i].start) << c.text;
      EXPECT_EQ(r.pieces[i].end, c.pieces[i].end) << c.text;
    }
    if (c.text.empty()) {
      EXPECT_EQ(r.score, 0.0f);
    }
  }

  // A tie goes to the first index; here the probability is exactly 0.5.
  const std::vector<float> tie = {-100.0f, 5.0f, 5.0f};
  const CtcResult half = ctc_decode(tie.data(), 1, 3, chars);
  EXPECT_EQ(half.text, "a");
  EXPECT_EQ(half.score, 0.5f);
  EXPECT_FALSE(keep_box(OcrBox{half.text, {}, 0, 0, 1, 1, half.score, 0}));

  const auto space = steps_of({9}, 10);
  const CtcResult blank = ctc_decode(space.data(), 1, 10, chars);
  EXPECT_EQ(blank.text, " ");
  EXPECT_FALSE(keep_box(OcrBox{blank.text, {}, 0, 0, 1, 1, blank.score, 0}));
  EXPECT_TRUE(keep_box(OcrBox{"a", {}, 0, 0, 1, 1, 0.51f, 0}));
}

// The model seldom emits the space between two Latin words; a gap of
// steps wider than the line's usual gap between letters puts it back
// (联系人DavidLee read as 联系人David Lee), a word in camel case keeps
// together, and a line of too few letters tells nothing.
TEST(CtcDecode, ASpaceWhereTheGapBetweenLatinWordsShowsOne) {
  const std::vector<std::string> chars = {"", "D", "a", "v", "i", "d", "L", "e", "联", " "};
  // Each character at its step, blanks between.
  auto line = [&](const std::vector<std::pair<std::size_t, std::size_t>>& at) {
    std::vector<std::size_t> classes(at.back().first + 2, 0);
    for (const auto& [step, cls] : at) classes[step] = cls;
    return std::make_pair(steps_of(classes, chars.size()), classes.size());
  };
  struct Case {
    std::vector<std::pair<std::size_t, std::size_t>> at;  // (step, class)
    std::string text;
  };
  const std::vector<Case> cases = {
      {{{0, 8}, {5, 1}, {8, 2}, {11, 3}, {14, 4}, {17, 5}, {23, 6}, {26, 7}, {29, 7}},
       "联David Lee"},
      {{{0, 1}, {3, 2}, {6, 3}, {9, 4}, {12, 5}, {15, 6}, {18, 7}, {21, 7}}, "DavidLee"},
      // Before a small letter the gap must be wider still.
      {{{0, 1}, {3, 2}, {6, 3}, {9, 4}, {14, 5}}, "David"},
      {{{0, 1}, {3, 2}, {6, 3}, {9, 4}, {15, 5}}, "Davi d"},
      {{{0, 2}, {9, 6}}, "aL"},
  };
  for (const Case& c : cases) {
    const auto [logits, steps] = line(c.at);
    const CtcResult r = ctc_decode(logits.data(), steps, chars.size(), chars);
    EXPECT_EQ(r.text, c.text);
    // One piece per character, the space's in the middle of its gap.
    const std::vector<float> xs =
        character_centres(r, steps, steps, steps, PixelBox{0, 0, 100, 10});
    EXPECT_EQ(xs.size(), count_chars(r.text)) << c.text;
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end())) << c.text;
  }
}

TEST(CtcDecode, FirstMaximumMatchesThePlainWalk) {
  auto plain = [](const std::vector<float>& row) {
    std::size_t k = 0;
    for (std::size_t j = 1; j < row.size(); ++j) {
      if (row[j] > row[k]) k = j;
    }
    return k;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::mt19937 random(11);
  // Few distinct values so that ties are common; NaN, infinities and both
  // zeros among them; lengths around the 64-wide blocks and the real table.
  const std::vector<float> values = {-2.0f, -0.0f, 0.0f, 1.5f, 3.0f, nan, -inf, inf};
  for (std::size_t n : {1, 2, 63, 64, 65, 66, 129, 200, 6625}) {
    for (int round = 0; round < 40; ++round) {
      std::vector<float> row(n);
      const std::size_t kinds = round < 20 ? 5 : values.size();  // no NaN/inf in half
      for (float& v : row) v = values[random() % kinds];
      if (round % 7 == 0) row[0] = nan;
      if (round % 5 == 0) std::fill(row.begin(), row.end(), -inf);
      EXPECT_EQ(first_maximum(row.data(), n), plain(row)) << n << " round " << round;
    }
  }
}

TEST(CtcDecode, CentresFollowTheReadWidth) {
  // T = 40 steps over V = 320 columns, the box read 160 wide from 200.
  CtcResult r;
  r.text = "a中文";
  r.pieces = {{1, 2, 1}, {39, 39, 2}};
  const PixelBox box{100, 0, 300, 48};
  // (1.5 + 0.5) · 320 / 40 · 200 / 160 + 100 = 120; the last is clamped to x1.
  EXPECT_EQ(character_centres(r, 40, 320, 160, box), (std::vector<float>{120, 300, 300}));
  r.text = "ab";
  EXPECT_TRUE(character_centres(r, 40, 320, 160, box).empty());
}

}  // namespace
}  // namespace ostrel
