// A page held while it is not read: a grey page packed and given back byte
// for byte, any other left alone.
#include "image/grey_hold.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ostrel {
namespace {

// A grey page, or one whose pixel `colour_at` differs in `channel` (1 or 2).
RgbImage page_of(std::size_t w, std::size_t h, bool grey, std::size_t colour_at,
                 std::size_t channel = 2) {
  RgbImage image{w, h, std::vector<uint8_t>(w * h * 3)};
  for (std::size_t i = 0; i < w * h; ++i) {
    const auto v = static_cast<uint8_t>((i * 37 + i / w) % 256);
    image.pixels[i * 3] = v;
    image.pixels[i * 3 + 1] = v;
    image.pixels[i * 3 + 2] = v;
  }
  if (!grey) image.pixels[colour_at * 3 + channel] ^= 1;
  return image;
}

TEST(GreyHold, AGreyPageIsPackedAndComesBackAsItWas) {
  // Large enough that whole pages of its block go back to the system.
  struct Case {
    std::size_t w, h;
  };
  // Pages of every remainder of four pixels: they are packed and restored
  // four at a time and the rest one by one.
  for (const Case c : {Case{1, 1}, Case{3, 2}, Case{5, 1}, Case{7, 1}, Case{2, 2}, Case{2480, 300},
                       Case{2481, 301}}) {
    SCOPED_TRACE(c.w * c.h);
    RgbImage page = page_of(c.w, c.h, true, 0);
    const RgbImage before = page;
    {
      GreyHold hold(page);
      EXPECT_TRUE(hold.packed());
      // The first third holds the grey values in order.
      for (std::size_t i = 0; i < c.w * c.h; ++i) ASSERT_EQ(page.pixels[i], before.pixels[i * 3]);
    }
    EXPECT_EQ(page.pixels, before.pixels);
    EXPECT_EQ(page.width, before.width);
  }
}

TEST(GreyHold, APageWithColourAnywhereIsLeftAlone) {
  // First, inside and last pixel, each place in a group of four, either
  // channel after the first, on a page whose last pixels are no group.
  for (std::size_t at :
       {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{1234}, std::size_t{1235},
        std::size_t{2481 * 301 - 2}, std::size_t{2481 * 301 - 1}}) {
    for (std::size_t channel : {std::size_t{1}, std::size_t{2}}) {
      SCOPED_TRACE(testing::Message() << at << " " << channel);
      RgbImage page = page_of(2481, 301, false, at, channel);
      const RgbImage before = page;
      {
        GreyHold hold(page);
        EXPECT_FALSE(hold.packed());
        EXPECT_EQ(page.pixels, before.pixels);
      }
      EXPECT_EQ(page.pixels, before.pixels);
    }
  }
  RgbImage empty;
  GreyHold hold(empty);
  EXPECT_FALSE(hold.packed());
}

}  // namespace
}  // namespace ostrel
