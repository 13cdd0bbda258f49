#include "marks/seals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/tests/page_images.h"

namespace ostrel {
namespace {

using testing::canvas;
using testing::kBlack;
using testing::kSealRed;
using testing::white_page;

bool covers(const PixelBox& box, int x0, int y0, int x1, int y1) {
  return box.x0 <= static_cast<uint32_t>(x0) && box.y0 <= static_cast<uint32_t>(y0) &&
         box.x1 >= static_cast<uint32_t>(x1) && box.y1 >= static_cast<uint32_t>(y1);
}

// A ring of about radius 40 and 3 pixels on the 400-pixel copy of a
// 1190-pixel page.
constexpr float kCopyScale = 1190.0f / 400.0f;

TEST(FindSealRegions, SyntheticPages) {
  struct Case {
    std::string name;
    std::size_t w, h;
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
         cv::circle(m, {600, 900}, static_cast<int>(40 * kCopyScale), kBlack,
                    static_cast<int>(3 * kCopyScale));
       },
       {{490, 790, 710, 1010}}},
      {"solid dark disc",
       1190,
       1684,
       [](cv::Mat& m) {
         cv::circle(m, {600, 900}, static_cast<int>(40 * kCopyScale), kBlack, cv::FILLED);
       },
       {}},
      {"two overlapping dark rings give one box",
       1190,
       1684,
       [](cv::Mat& m) {
         cv::circle(m, {500, 900}, static_cast<int>(40 * kCopyScale), kBlack, 9);
         cv::circle(m, {640, 900}, static_cast<int>(40 * kCopyScale), kBlack, 9);
       },
       {{390, 790, 610, 1010}}},
      {"narrow page: dark ring ignored",
       190,
       400,
       [](cv::Mat& m) {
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
  const float half = (1.12f * 40 + 3) * kCopyScale;  // about 142 pixels
  const float side = static_cast<float>(found[0].x1 - found[0].x0);
  EXPECT_NEAR(side, 2 * half, 2 * 2 * kCopyScale + 2);  // a radius step either way
  EXPECT_NEAR((found[0].x0 + found[0].x1) / 2.0f, 600.0f, 2 * kCopyScale + 1);
}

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
    EXPECT_EQ(fragments.empty(), c.merged) << c.name;
    if (c.merged) {
      EXPECT_EQ(seal.x1, std::max(250u, c.fragment.x1)) << c.name;
      EXPECT_EQ(seal.y0, std::min(100u, c.fragment.y0)) << c.name;
    } else {
      EXPECT_EQ(seal, (PixelBox{100, 100, 250, 250})) << c.name;
    }
  }
}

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
    const int32_t a = static_cast<int32_t>(4 * r / 5);
    EXPECT_EQ(centres.front(), -a) << r;
    EXPECT_LE(centres.back(), 400 + a) << r;
    EXPECT_GT(centres.back() + 2, 400 + a) << r;
  }
}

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
  blacken_seals(copy);  // whatever it finds stays inside the image
  EXPECT_EQ(copy.pixels.size(), red.pixels.size());
}

}  // namespace
}  // namespace ostrel
