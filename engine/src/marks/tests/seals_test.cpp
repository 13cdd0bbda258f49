/*
 * Checks the seal finder through find_seal_regions and through its single steps. The first tests
 * draw on white pages with OpenCV, run the finder and require each found box, in the order
 * returned, to cover an expected box. The others pin down the fragment merge rule, the range of
 * half-ring centres, the blackening margin and tiny pages. The last part builds random masks of
 * the 400-pixel copy and requires find_rings to return exactly the hits of a plain search that
 * reads every circle whole, with the same scores and in the same order.
 */
#include "marks/seals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pdf/tests/page_images.h"

namespace ostrel {
namespace {

using testing::canvas;
using testing::kBlack;
using testing::kSealRed;
using testing::white_page;

// The int bounds are cast to unsigned, so callers must pass non-negative values; a box with x1 and
// y1 exclusive covers [x0, x1) by [y0, y1).
bool covers(const PixelBox& box, int x0, int y0, int x1, int y1) {
  return box.x0 <= static_cast<uint32_t>(x0) && box.y0 <= static_cast<uint32_t>(y0) &&
         box.x1 >= static_cast<uint32_t>(x1) && box.y1 >= static_cast<uint32_t>(y1);
}

// A ring of about radius 40 and 3 pixels on the 400-pixel copy of a
// 1190-pixel page.
constexpr float kCopyScale = 1190.0f / 400.0f;

// Found boxes are matched to expected ones by index, so the order red clusters first, then rings,
// is part of what is checked; the size check first means an empty list requires that nothing is
// found.
TEST(FindSealRegions, SyntheticPages) {
  struct Case {
    std::string name;
    std::size_t w, h;
    // Each case passes a lambda without captures, which converts to this plain function pointer.
    void (*draw)(cv::Mat&);
    // Expected boxes as (x0, y0, x1, y1) that each found box must cover;
    // empty when nothing may be found.
    std::vector<std::array<int, 4>> seals;
  };
  const std::vector<Case> cases = {
      {"blank page", 1190, 1684, [](cv::Mat&) {}, {}},
      {"red seal ring with text inside",
       1190,
       1684,
       [](cv::Mat& m) {
         // Thickness 6 around radius 72 reaches radius 75, while the expected box is 600 ± 72 and
         // 800 ± 72; the found box must cover it.
         cv::circle(m, {600, 800}, 72, kSealRed, 6);
         cv::putText(m, "SEAL", {560, 810}, cv::FONT_HERSHEY_SIMPLEX, 0.8, kSealRed, 2);
       },
       {{528, 728, 672, 872}}},
      {"thin red rule",
       1190,
       1684,
       [](cv::Mat& m) { cv::rectangle(m, cv::Rect(300, 400, 600, 2), kSealRed, cv::FILLED); },
       {}},
      {"half seal cut by the right edge",
       1190,
       1684,
       [](cv::Mat& m) { cv::rectangle(m, cv::Rect(1160, 500, 30, 150), kSealRed, cv::FILLED); },
       {{1160, 500, 1190, 650}}},
      {"dark ring",
       1190,
       1684,
       [](cv::Mat& m) {
         // 40 × 2.975 gives radius 119 and 3 × 2.975 gives thickness 8 on the page, so the ring is
         // about radius 40 and thickness 3 on the copy; the expected box is 600 ± 110.
         cv::circle(m, {600, 900}, static_cast<int>(40 * kCopyScale), kBlack,
                    static_cast<int>(3 * kCopyScale));
       },
       {{490, 790, 710, 1010}}},
      {"solid dark disc",
       1190,
       1684,
       [](cv::Mat& m) {
         // The same circle filled: the plain twin below rejects any disc whose inside is more than
         // 75 % dark, and this case expects no box at all.
         cv::circle(m, {600, 900}, static_cast<int>(40 * kCopyScale), kBlack, cv::FILLED);
       },
       {}},
      {"two overlapping dark rings give one box",
       1190,
       1684,
       [](cv::Mat& m) {
         // The centres are 140 page pixels apart, about 47 on the copy, which is less than 40 +
         // 40, so overlapping hits are dropped and a single box is expected.
         cv::circle(m, {500, 900}, static_cast<int>(40 * kCopyScale), kBlack, 9);
         cv::circle(m, {640, 900}, static_cast<int>(40 * kCopyScale), kBlack, 9);
       },
       {{390, 790, 610, 1010}}},
      {"narrow page: dark ring ignored",
       190,
       400,
       [](cv::Mat& m) {
         // On this 190-pixel-wide page the dark ring must give nothing, while the red disc of the
         // next case on the same page size still gives a box.
         cv::circle(m, {95, 200}, 60, kBlack, 4);
       },
       {}},
      {"narrow page: red seal found by colour",
       190,
       400,
       [](cv::Mat& m) {
         cv::circle(m, {95, 200}, 60, kSealRed, cv::FILLED);
       },
       {{40, 140, 150, 260}}},
  };
  for (const Case& c : cases) {
    RgbImage page = white_page(c.w, c.h);
    cv::Mat m = canvas(page);
    c.draw(m);
    const std::vector<PixelBox> found = find_seal_regions(page);
    ASSERT_EQ(found.size(), c.seals.size()) << c.name;
    for (std::size_t i = 0; i < found.size(); ++i) {
      const auto& e = c.seals[i];
      EXPECT_TRUE(covers(found[i], e[0], e[1], e[2], e[3]))
          << c.name << ": " << found[i].x0 << "," << found[i].y0 << "," << found[i].x1 << ","
          << found[i].y1;
      // Not much larger than what it covers.
      EXPECT_LE(found[i].x1 - found[i].x0, static_cast<uint32_t>(e[2] - e[0]) * 3 / 2) << c.name;
    }
  }
}

TEST(FindSealRegions, RingBoxIsTheCircleWithItsMargin) {
  RgbImage page = white_page(1190, 1684);
  cv::Mat m = canvas(page);
  cv::circle(m, {600, 900}, static_cast<int>(40 * kCopyScale), kBlack,
             static_cast<int>(3 * kCopyScale));
  const auto found = find_seal_regions(page);
  ASSERT_EQ(found.size(), 1u);
  // (1.12 × 40 + 3) × 2.975 = 47.8 × 2.975 ≈ 142.2 page pixels.
  const float half = (1.12f * 40 + 3) * kCopyScale;  // about 142 pixels
  const float side = static_cast<float>(found[0].x1 - found[0].x0);
  // The tolerance is 4 × 2.975 + 2 ≈ 13.9 pixels on the side, one radius step of 2 copy pixels on
  // each side.
  EXPECT_NEAR(side, 2 * half, 2 * 2 * kCopyScale + 2);  // a radius step either way
  EXPECT_NEAR((found[0].x0 + found[0].x1) / 2.0f, 600.0f, 2 * kCopyScale + 1);
}

// Seal 100..250 on both axes. In the first case the union spans 100..280 (180 ≤ 225) with a gap of
// 10. In the second the gap is 150 > 75. In the third the union is 260 wide. In the fourth the
// union is 210 high with a gap of 40.
TEST(MergeNearSealBox, TakesNearFragmentsWhileTheSealStaysSmall) {
  // Side 150: the union may reach 225, fragments count within 75.
  struct Case {
    const char* name;
    PixelBox fragment;
    bool merged;
  };
  const std::vector<Case> cases = {
      {"beside the seal", {260, 120, 280, 140}, true},
      {"too far right", {400, 100, 420, 120}, false},
      {"near but the union grows too wide", {260, 100, 360, 120}, false},
      {"above, within reach", {150, 40, 170, 60}, true},
  };
  for (const Case& c : cases) {
    PixelBox seal{100, 100, 250, 250};
    std::vector<PixelBox> fragments{c.fragment};
    EXPECT_EQ(merge_near_seal_box(seal, 225, 75, fragments), c.merged) << c.name;
    // A merged fragment is taken out of the list; a fragment that is not merged leaves both the
    // list and the seal unchanged.
    EXPECT_EQ(fragments.empty(), c.merged) << c.name;
    if (c.merged) {
      EXPECT_EQ(seal.x1, std::max(250u, c.fragment.x1)) << c.name;
      EXPECT_EQ(seal.y0, std::min(100u, c.fragment.y0)) << c.name;
    } else {
      EXPECT_EQ(seal, (PixelBox{100, 100, 250, 250})) << c.name;
    }
  }
}

// The disc spans 528..672 and the square starts 18 pixels to its right at 690, so the expected box
// reaches 710.
TEST(FindSealRegions, RedFragmentBesideASealJoinsIt) {
  RgbImage page = white_page(1190, 1684);
  cv::Mat m = canvas(page);
  cv::circle(m, {600, 800}, 72, kSealRed, cv::FILLED);
  // A small stroke of the signature in seal ink, just right of the seal.
  cv::rectangle(m, cv::Rect(690, 790, 20, 20), kSealRed, cv::FILLED);
  const auto found = find_seal_regions(page);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(covers(found[0], 528, 728, 710, 872));
}

TEST(HalfRingSearch, CentresRunFromBeyondEachEdge) {
  for (uint32_t r : {22u, 40u, 62u}) {
    const std::vector<int32_t> centres = step_ring_samples(r);
    EXPECT_EQ(centres.size(), ring_samples_size_hint(r)) << r;
    // Integer division: r = 40 gives a = 32, so the centres run from -32 up to the last one within
    // 2 below or at 432, since they advance in steps of 2.
    const int32_t a = static_cast<int32_t>(4 * r / 5);
    EXPECT_EQ(centres.front(), -a) << r;
    EXPECT_LE(centres.back(), 400 + a) << r;
    EXPECT_GT(centres.back() + 2, 400 + a) << r;
  }
}

// The ring is centred on the left edge, so only its right half is on the page; the box must start
// at column 0 and reach past x = 110.
TEST(FindSealRegions, DarkHalfRingAtTheLeftEdge) {
  RgbImage page = white_page(1190, 1684);
  cv::Mat m = canvas(page);
  cv::circle(m, {0, 900}, static_cast<int>(40 * kCopyScale), kBlack,
             static_cast<int>(3 * kCopyScale));
  const auto found = find_seal_regions(page);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].x0, 0u);
  EXPECT_TRUE(covers(found[0], 0, 790, 110, 1010));
}

TEST(BlackenSeals, PaintsAnEighthOfTheHeightBeyondTheBox) {
  // The page ends at the square's foot, so the box is exactly 80 high.
  RgbImage page = white_page(400, 320);
  cv::Mat m = canvas(page);
  cv::rectangle(m, cv::Rect(120, 240, 80, 80), kSealRed, cv::FILLED);
  const auto found = find_seal_regions(page);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].y1 - found[0].y0, 80u);
  const PixelBox b = found[0];
  blacken_seals(page);
  EXPECT_TRUE(testing::all_black(page, b.x0 - 10, b.y0 - 10, b.x1 + 10, 320));
  // Just outside the margin stays white.
  EXPECT_EQ(page.at(b.x0 - 11, b.y0)[0], 255);
  // Because x1 is exclusive, x1 + 10 is the first column past the painted margin, while on the
  // left x0 - 11 is.
  EXPECT_EQ(page.at(b.x1 + 10, b.y0)[0], 255);
  EXPECT_EQ(page.at(b.x0, b.y0 - 11)[0], 255);
}

TEST(FindSealRegions, TinyAndEmptyPagesFindNothing) {
  EXPECT_TRUE(find_seal_regions(RgbImage{}).empty());
  EXPECT_TRUE(find_seal_regions(white_page(1, 1)).empty());
  RgbImage red = white_page(5, 5);
  cv::Mat m = canvas(red);
  m.setTo(kSealRed);
  RgbImage copy = red;
  // A fully red 5 × 5 page: whatever box is found, painting must stay within the pixel buffer.
  blacken_seals(copy);  // whatever it finds stays inside the image
  EXPECT_EQ(copy.pixels.size(), red.pixels.size());
}

}  // namespace
}  // namespace ostrel

// ---- The ring search against its plain twin ---------------------------------
namespace ostrel {
namespace {

// Every circle read whole, each sample by its float sum, as the search's
// definition says: a dark ring (at least 82 % of 72 samples) with at most
// 35 % dark just outside and a disc inside of at most 75 %.
struct PlainMean {
  // The share of the in-image samples that are dark, or 0 when no sample falls inside the copy.
  float mean = 0;
  std::size_t inside = 0;
};

struct PlainDirections {
  std::array<float, kRingDirections> cos{};
  std::array<float, kRingDirections> sin{};
  PlainDirections() {
    for (std::size_t i = 0; i < kRingDirections; ++i) {
      // 6.2831855f is 2π as a float, so the 72 directions are 5 degrees apart.
      const float t = (static_cast<float>(i) * 6.2831855f) / static_cast<float>(kRingDirections);
      cos[i] = std::cos(t);
      sin[i] = std::sin(t);
    }
  }
};

PlainMean plain_mean(const std::vector<uint8_t>& mask, int64_t height, float cx, float cy,
                     float q) {
  static const PlainDirections d;
  std::size_t inside = 0;
  std::size_t dark = 0;
  for (std::size_t i = 0; i < kRingDirections; ++i) {
    // The cast truncates toward zero, so a sample at x = -0.5 lands on column 0 and counts as
    // inside.
    const int64_t x = static_cast<int64_t>(cx + q * d.cos[i]);
    const int64_t y = static_cast<int64_t>(cy + q * d.sin[i]);
    if (x < 0 || x >= static_cast<int64_t>(kRingCopyWidth) || y < 0 || y >= height) continue;
    ++inside;
    dark += mask[static_cast<std::size_t>(y) * kRingCopyWidth + static_cast<std::size_t>(x)];
  }
  return {inside ? static_cast<float>(dark) / static_cast<float>(inside) : 0.0f, inside};
}

std::optional<float> plain_ring(const std::vector<uint8_t>& mask, int64_t height, int64_t cx,
                                int64_t cy, uint32_t r, float least_share, float most_share) {
  const float fx = static_cast<float>(cx);
  const float fy = static_cast<float>(cy);
  const float rf = static_cast<float>(r);
  const PlainMean ring = plain_mean(mask, height, fx, fy, rf);
  // The in-image share tells a whole circle (share 1) from one cut by an edge. The ring must be at
  // least 82 % dark, at most 35 % dark at r + 6 and at most 75 % dark at 0.55 r. For example, a
  // ring mean of 0.9 with an outer mean of 0.1 scores 0.8.
  const float share = static_cast<float>(ring.inside) / static_cast<float>(kRingDirections);
  if (share < least_share || share > most_share || ring.mean < 0.82f) return std::nullopt;
  const float outer = plain_mean(mask, height, fx, fy, rf + 6.0f).mean;
  const PlainMean inner = plain_mean(mask, height, fx, fy, 0.55f * rf);
  if (outer > 0.35f || (inner.inside > 0 && inner.mean > 0.75f)) return std::nullopt;
  return ring.mean - outer;
}

std::vector<RingHit> plain_separate(std::vector<RingHit> hits) {
  // A stable sort keeps ties in scan order. That decides which of two equal overlapping hits
  // survives, and the fast search must match it exactly.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const RingHit& a, const RingHit& b) { return a.score > b.score; });
  std::vector<RingHit> kept;
  for (const RingHit& h : hits) {
    const bool clear = std::all_of(kept.begin(), kept.end(), [&](const RingHit& k) {
      const double dx = static_cast<double>(h.cx) - k.cx;
      const double dy = static_cast<double>(h.cy) - k.cy;
      // A hit is kept only when its centre is at least the sum of both radii away from every hit
      // already kept.
      return std::sqrt(dx * dx + dy * dy) >= static_cast<double>(h.r) + k.r;
    });
    if (clear) kept.push_back(h);
  }
  return kept;
}

RingHits plain_rings(const std::vector<uint8_t>& mask, std::size_t height) {
  const int64_t sh = static_cast<int64_t>(height);
  std::vector<RingHit> full;
  std::vector<RingHit> half;
  for (int64_t cy = 22; cy < sh - 22; cy += 2) {
    for (int64_t cx = 22; cx <= 376; cx += 2) {
      for (int64_t r = 22; r <= 62; r += 2) {
        // The radii rise, so once a circle touches an edge every larger one does too; for cx = 30
        // the radii 22..30 are tried and r = 32 stops the loop.
        if (r > std::min(cx, cy) || cx + r >= 400 || cy + r >= sh) break;
        const auto u = static_cast<uint32_t>(r);
        if (auto score = plain_ring(mask, sh, cx, cy, u, 0.0f, 1.0f)) {
          full.push_back({*score, static_cast<int32_t>(cx), static_cast<uint32_t>(cy), u});
        }
      }
    }
  }
  for (uint32_t r = 22; r <= 62; r += 2) {
    // Here the radius is the outer loop and the centres come from step_ring_samples. The share
    // bounds 0.3..0.95 keep only circles that are partly off the copy.
    for (int64_t cy = r; cy < sh - r; cy += 2) {
      for (int32_t cx : step_ring_samples(r)) {
        if (auto score = plain_ring(mask, sh, cx, cy, r, 0.3f, 0.95f)) {
          half.push_back({*score, cx, static_cast<uint32_t>(cy), r});
        }
      }
    }
  }
  // The two lists are separated independently, so a whole ring and a half ring may overlap.
  return {plain_separate(std::move(full)), plain_separate(std::move(half))};
}

// Masks of the 400-pixel copy: rings of every radius and thickness, whole
// and cut by the edges, among blocks of text grown solid, ruled tables,
// noise and discs.
std::vector<uint8_t> random_mask(std::size_t height, uint32_t seed) {
  // A fixed seed makes each mask reproducible, so a failing seed can be rerun.
  std::mt19937 rng(seed);
  RgbImage page = white_page(kRingCopyWidth, height);
  cv::Mat m = canvas(page);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int k = pick(1, 3); k > 0; --k) {
    // Lines of text, one dark band each, with gaps of one to three pixels.
    const int x = pick(-20, 300), y = pick(0, static_cast<int>(height) - 40);
    const int w = pick(30, 300), pitch = pick(6, 10), gap = pick(1, 3);
    for (int line = 0; line < pick(2, 12); ++line) {
      cv::rectangle(m, cv::Rect(x, y + line * pitch, w, pitch - gap), kBlack, cv::FILLED);
    }
  }
  for (int k = pick(3, 9); k > 0; --k) {
    // Half of them about a side edge.
    const int x = k % 2 ? pick(-50, 450) : (k % 4 ? pick(-45, 30) : pick(370, 445));
    cv::circle(m, {x, pick(-20, static_cast<int>(height) + 20)}, pick(18, 66), kBlack, pick(1, 4));
  }
  for (int k = pick(0, 3); k > 0; --k) {
    cv::circle(m, {pick(0, 400), pick(0, static_cast<int>(height))}, pick(10, 50), kBlack,
               cv::FILLED);
  }
  for (int k = pick(0, 4); k > 0; --k) {
    const int y = pick(0, static_cast<int>(height));
    cv::line(m, {0, y}, {399, y + pick(-3, 3)}, kBlack, 1);
  }
  // Stamps on cleared paper, whole and cut by an edge.
  for (int k = 0; k < 3; ++k) {
    const int r = pick(22, 60);
    const int x = k == 2 ? pick(-r / 2, r / 2) : pick(r + 8, 399 - r - 8);
    const cv::Point c(x, pick(r + 8, std::max(r + 8, static_cast<int>(height) - r - 8)));
    // A white disc of radius r + 12 clears the paper first, so this ring stands alone; with k == 2
    // its centre lies within r / 2 of the left edge.
    cv::circle(m, c, r + 12, cv::Scalar(255, 255, 255), cv::FILLED);
    cv::circle(m, c, r, kBlack, pick(1, 3));
  }
  for (int k = 0; k < 300; ++k) {
    cv::circle(m, {pick(0, 399), pick(0, static_cast<int>(height) - 1)}, pick(0, 2), kBlack,
               cv::FILLED);
  }
  // The mask goes through the same dilation the finder uses.
  return dilated_dark_mask(page);
}

bool same_hits(const std::vector<RingHit>& a, const std::vector<RingHit>& b) {
  // Scores are compared with exact float equality, and the four-iterator form also requires equal
  // lengths.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const RingHit& x, const RingHit& y) {
    return x.score == y.score && x.cx == y.cx && x.cy == y.cy && x.r == y.r;
  });
}

TEST(FindRings, FindsWhatThePlainSearchFinds) {
  std::size_t full = 0;
  std::size_t half = 0;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    // Seeds 3 and 6 use height 150, the others 220.
    const std::size_t height = seed % 3 == 0 ? 150 : 220;
    const std::vector<uint8_t> mask = random_mask(height, seed);
    const RingHits fast = find_rings(mask, height);
    const RingHits plain = plain_rings(mask, height);
    EXPECT_TRUE(same_hits(fast.full, plain.full)) << "seed " << seed << ": " << fast.full.size()
                                                  << " whole rings, plainly " << plain.full.size();
    EXPECT_TRUE(same_hits(fast.half, plain.half)) << "seed " << seed << ": " << fast.half.size()
                                                  << " half rings, plainly " << plain.half.size();
    full += plain.full.size();
    half += plain.half.size();
  }
  // The masks hold rings of both kinds to find, not only paper and text.
  EXPECT_GE(full, 8u);
  EXPECT_GE(half, 4u);
}

}  // namespace
}  // namespace ostrel
