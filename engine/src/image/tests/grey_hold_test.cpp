// A page held while it is not read: a grey page packed and given back byte
// for byte, any other left alone.
#include "image/grey_hold.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ostrel {
namespace {

RgbImage page_of(std::size_t w, std::size_t h, bool grey, std::size_t colour_at) {
  RgbImage image{w, h, std::vector<uint8_t>(w * h * 3)};
  for (std::size_t i = 0; i < w * h; ++i) {
    const auto v = static_cast<uint8_t>((i * 37 + i / w) % 256);
    image.pixels[i * 3] = v;
    image.pixels[i * 3 + 1] = v;
    image.pixels[i * 3 + 2] = v;
  }
  if (!grey) image.pixels[colour_at * 3 + 2] ^= 1;
  return image;
}

TEST(GreyHold, AGreyPageIsPackedAndComesBackAsItWas) {
  // Large enough that whole pages of its block go back to the system.
  struct Case {
    std::size_t w, h;
  };
  for (const Case c : {Case{1, 1}, Case{3, 2}, Case{2480, 300}}) {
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
  for (std::size_t at : {std::size_t{0}, std::size_t{1234}, std::size_t{2480 * 300 - 1}}) {
    SCOPED_TRACE(at);
    RgbImage page = page_of(2480, 300, false, at);
    const RgbImage before = page;
    {
      GreyHold hold(page);
      EXPECT_FALSE(hold.packed());
      EXPECT_EQ(page.pixels, before.pixels);
    }
    EXPECT_EQ(page.pixels, before.pixels);
  }
  RgbImage empty;
  GreyHold hold(empty);
  EXPECT_FALSE(hold.packed());
}

}  // namespace
}  // namespace ostrel
