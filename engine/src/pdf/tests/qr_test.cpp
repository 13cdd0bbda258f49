#include "marks/qr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ink.h"
#include "page_images.h"
#include "pdf/pdf_library.h"

namespace ostrel {
namespace {

using testing::canvas;
using testing::white_page;

const std::string kCard = "BEGIN:VCARD\nN:Zhang;Wei\nTEL:13812345678\nEND:VCARD";

TEST(FindQrRegions, FindsGeneratedCodesAtSeveralSizes) {
  struct Case {
    const char* name;
    std::size_t w, h;
    int module, x, y;
  };
  const std::vector<Case> cases = {
      {"x8 on A4 at 2x", 1190, 1684, 8, 700, 1200},
      // The page is searched shrunk to 1600 pixels high, so a module of 4
      // pixels is near the smallest the detector still reads.
      {"x4 on A4 at 2x", 1190, 1684, 4, 100, 100},
      // Smaller modules are searched again at a larger scale.
      {"x3 on A4 at 2x", 1190, 1684, 3, 820, 1350},
      {"x2 on A4 at 2x", 1190, 1684, 2, 400, 700},
      {"x2 on a large page", 3200, 2000, 2, 2900, 1700},
      {"large page searched at half size", 3200, 2000, 8, 2000, 600},
  };
  for (const Case& c : cases) {
    RgbImage page = white_page(c.w, c.h);
    testing::draw_qr(page, c.x, c.y, c.module, kCard);
    const int side = testing::qr_side(c.module, kCard);
    const auto found = find_qr_regions(page);
    EXPECT_EQ(found.size(), 1u) << c.name;
    if (found.size() != 1) continue;
    // A page drawn by the PDF library is looked at first for finder
    // patterns: every one of these passes and is searched the same.
    EXPECT_EQ(find_qr_regions(page, QrSearch::Rendered), found) << c.name;
    const PixelBox& b = found[0];
    // The symbol lies inside the quiet zone drawn around it; the box holds
    // the symbol and stays near the drawing.
    EXPECT_LE(b.x0, static_cast<uint32_t>(c.x + side / 4)) << c.name;
    EXPECT_GE(b.x1, static_cast<uint32_t>(c.x + side * 3 / 4)) << c.name;
    EXPECT_GE(b.x0 + 8, static_cast<uint32_t>(c.x)) << c.name;
    EXPECT_LE(b.x1, static_cast<uint32_t>(c.x + side + 8)) << c.name;
    EXPECT_LE(b.y0, static_cast<uint32_t>(c.y + side / 4)) << c.name;
    EXPECT_GE(b.y1, static_cast<uint32_t>(c.y + side * 3 / 4)) << c.name;

    blacken_qr_codes(page);
    EXPECT_TRUE(testing::all_black(page, b.x0, b.y0, b.x1, b.y1)) << c.name;
  }
}

// Small codes among printed text: the letter rendered at 2 pixels a point,
// a code of 2 or 3 pixels a module put under it. The text alone gives none.
TEST(FindQrRegions, SmallCodesUnderText) {
  auto letter = render_pdf_page(testing::read_file(OSTREL_TEST_DATA "/letter.pdf"), 0, 2.0f);
  ASSERT_TRUE(letter.ok()) << letter.error().full();
  EXPECT_TRUE(find_qr_regions(*letter).empty());
  EXPECT_TRUE(find_qr_regions(*letter, QrSearch::Rendered).empty());
  for (const int module : {2, 3}) {
    RgbImage page = *letter;
    testing::draw_qr(page, 160, 1300, module, kCard);
    const int side = testing::qr_side(module, kCard);
    const auto found = find_qr_regions(page);
    ASSERT_EQ(found.size(), 1u) << module;
    EXPECT_EQ(find_qr_regions(page, QrSearch::Rendered), found) << module;
    EXPECT_LE(found[0].x0, 160u + side / 8) << module;
    EXPECT_GE(found[0].x1, 160u + side * 7 / 8) << module;
    EXPECT_LE(found[0].y0, 1300u + side / 8) << module;
    EXPECT_GE(found[0].y1, 1300u + side * 7 / 8) << module;
  }
}

TEST(FindQrRegions, BlankPageIsLeftAlone) {
  RgbImage page = white_page(1190, 1684);
  EXPECT_TRUE(find_qr_regions(page).empty());
  const RgbImage before = page;
  blacken_qr_codes(page);
  EXPECT_EQ(page.pixels, before.pixels);
  EXPECT_TRUE(find_qr_regions(RgbImage{}).empty());
}

// Steps after the detector, over given grids.
TEST(QrBoxesFromGrids, ScaleBlankTestMarginAndClipping) {
  auto square = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return QrGrid{{{x1, y0}, {x0, y0}, {x0, y1}, {x1, y1}}};  // no particular order
  };
  struct Case {
    const char* name;
    std::size_t w, h;
    cv::Rect ink;  // drawn black on a white page
    float s;
    QrGrid grid;
    std::vector<PixelBox> boxes;
  };
  const std::vector<Case> cases = {
      // Shrunk by 2: 100..300 on the grey copy is 200..600 on the page,
      // padded by 0.08 × 400.
      {"scaled back",
       3200,
       2000,
       {200, 200, 400, 400},
       2.0f,
       square(100, 100, 300, 300),
       {{168, 168, 632, 632}}},
      {"over white paper", 1000, 800, {}, 1.0f, square(100, 100, 300, 300), {}},
      {"ink in only the top rows",
       1000,
       800,
       {100, 100, 200, 150},
       1.0f,
       square(100, 100, 300, 300),
       {}},
      {"tiny grid skips the blank test",
       1000,
       800,
       {},
       1.0f,
       square(10, 10, 16, 16),
       {{6, 6, 20, 20}}},
      {"clipped at the page corner",
       60,
       60,
       {0, 0, 60, 60},
       1.0f,
       square(-5, -5, 58, 58),
       {{0, 0, 60, 60}}},
  };
  for (const Case& c : cases) {
    RgbImage page = white_page(c.w, c.h);
    if (c.ink.area() > 0) cv::rectangle(canvas(page), c.ink, testing::kBlack, cv::FILLED);
    EXPECT_EQ(qr_boxes_from_grids(page, {c.grid}, c.s), c.boxes) << c.name;
  }
}

TEST(PrepareQrLuma, IntegerLumaOfRgb) {
  RgbImage image{3, 1, {255, 0, 0, 0, 255, 0, 0, 0, 255}};
  EXPECT_EQ(prepare_qr_luma(3, 1, image), (std::vector<uint8_t>{76, 150, 28}));
}

}  // namespace
}  // namespace ostrel
