// The resize against its slow twin: the plain two-pass triangle filter over
// a whole float image with std::round, which the banded, vector code must
// match byte for byte, whatever the number of bands.
#include "image/resize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "image/parallel_rows.h"

namespace ostrel {
namespace {

// Normalised triangle weights of output position i, from its first tap.
struct ReferenceTaps {
  // Index of the first source position that carries a weight.
  std::size_t first = 0;
  std::vector<float> weights;
};

// Builds a triangle whose half-width is the ratio when shrinking and one source pixel when
// enlarging (bilinear). It spans the source pixels whose centres fall inside it and then
// normalises. For 211 → 144 at i = 0: ratio 1.4653, centre 0.7326, taps 0 to 2 with raw weights
// 0.841, 0.476 and 0, sum 1.317.
ReferenceTaps reference_taps(std::size_t in, std::size_t out, std::size_t i) {
  const double ratio = static_cast<double>(in) / static_cast<double>(out);
  const double scale = std::max(ratio, 1.0);
  const double centre = (static_cast<double>(i) + 0.5) * ratio;
  const double lo = std::clamp(std::floor(centre - scale), 0.0, static_cast<double>(in - 1));
  // At least one tap, even when the centre lies at the last pixel.
  const double hi = std::clamp(std::ceil(centre + scale), lo + 1, static_cast<double>(in));
  ReferenceTaps taps;
  taps.first = static_cast<std::size_t>(lo);
  std::vector<double> raw;
  double sum = 0;
  for (auto j = taps.first; j < static_cast<std::size_t>(hi); ++j) {
    const double d = std::abs((static_cast<double>(j) + 0.5 - centre) / scale);
    raw.push_back(d < 1 ? 1 - d : 0);
    sum += raw.back();
  }
  // If every tap weighed zero, the source pixel under the centre takes the whole weight.
  if (sum <= 0) {
    std::fill(raw.begin(), raw.end(), 0.0);
    raw[std::min(static_cast<std::size_t>(centre), in - 1) - taps.first] = 1;
    sum = 1;
  }
  // Each weight is rounded to float, divided in double by the sum and rounded to float again; the
  // banded code has to reproduce these roundings.
  for (double w : raw) taps.weights.push_back(static_cast<float>(static_cast<float>(w) / sum));
  return taps;
}

// Resizes the region at (x0, y0), w × h, to ow × oh. It filters each row across into floats, then
// filters each column of those floats down, and rounds and clamps only at the end.
RgbImage reference_resize(const RgbImage& image, std::size_t x0, std::size_t y0, std::size_t w,
                          std::size_t h, std::size_t ow, std::size_t oh) {
  std::vector<float> across(h * ow * 3);
  for (std::size_t r = 0; r < h; ++r) {
    for (std::size_t i = 0; i < ow; ++i) {
      const ReferenceTaps t = reference_taps(w, ow, i);
      for (int c = 0; c < 3; ++c) {
        float sum = 0;
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
          sum += t.weights[k] * image.at(x0 + t.first + k, y0 + r)[c];
        }
        across[(r * ow + i) * 3 + c] = sum;
      }
    }
  }
  RgbImage out;
  out.width = ow;
  out.height = oh;
  out.pixels.resize(ow * oh * 3);
  for (std::size_t j = 0; j < oh; ++j) {
    const ReferenceTaps t = reference_taps(h, oh, j);
    for (std::size_t i = 0; i < ow * 3; ++i) {
      float sum = 0;
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        sum += t.weights[k] * across[(t.first + k) * ow * 3 + i];
      }
      // A sum can drift just outside 0 to 255 (for example 255.00002), so it is rounded first and
      // then clamped.
      out.pixels[j * ow * 3 + i] = static_cast<uint8_t>(std::clamp(std::round(sum), 0.0f, 255.0f));
    }
  }
  return out;
}

RgbImage noise(std::size_t width, std::size_t height, unsigned seed) {
  std::mt19937 random(seed);
  RgbImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(width * height * 3);
  // Mostly the extremes, where rounding and clamping are decided.
  for (auto& b : image.pixels) {
    // One byte in four is 0, one in four is 255 and half are random.
    const unsigned r = random() % 4;
    b = r == 0 ? 0 : r == 1 ? 255 : static_cast<uint8_t>(random());
  }
  return image;
}

TEST(ResizeTriangle, MatchesTheTwoPassReferenceOnEveryNumberOfBands) {
  struct Case {
    std::size_t x, y, w, h, out_w, out_h;
  };
  const RgbImage source = noise(211, 157, 3);
  const std::vector<Case> cases = {
      {0, 0, 211, 157, 144, 100},  // the page shrink, ratio about 1.46
      {0, 0, 211, 157, 211, 157},  // same size
      {0, 0, 211, 157, 500, 401},  // enlarging (bilinear)
      {0, 0, 211, 157, 1, 1},      // one output pixel
      {0, 0, 211, 157, 3, 150},    // row of nine bytes: the four-lane tail
      {0, 0, 211, 157, 7, 2},      // a wide reduction into few rows
      {17, 9, 1, 1, 5, 48},        // one source pixel
      {30, 40, 120, 11, 377, 48},  // a recognition crop: region, height 48
      {200, 150, 11, 7, 8, 48},    // a region touching the last row and column
  };
  for (const Case& c : cases) {
    const RgbImage want = reference_resize(source, c.x, c.y, c.w, c.h, c.out_w, c.out_h);
    // The same output is expected for one band, for counts that split the rows unevenly, and for
    // more bands.
    for (std::size_t parts : {1, 2, 3, 8}) {
      const RgbImage got = resize_region(source, c.x, c.y, c.w, c.h, c.out_w, c.out_h, parts);
      ASSERT_EQ(got.width, c.out_w);
      ASSERT_EQ(got.height, c.out_h);
      EXPECT_EQ(got.pixels, want.pixels)
          << c.x << "," << c.y << " " << c.w << "x" << c.h << " -> " << c.out_w << "x" << c.out_h
          << " in " << parts << " bands";
    }
  }
  // resize_triangle over the whole image must agree with the region form over the full extent.
  EXPECT_EQ(resize_triangle(source, 144, 100, 8).pixels,
            reference_resize(source, 0, 0, 211, 157, 144, 100).pixels);
}

// Expected band counts: 100 rows with a minimum band of 32 give 3 bands. Five rows can give no
// more than five bands, and a count of 0 parts still gives one band. With nothing to cover, the
// callback is never called.
TEST(ForEachBand, CoversEveryIndexOnceInBandsNoShorterThanAsked) {
  struct Case {
    std::size_t count, parts, min_band, want_bands;
  };
  for (const Case& c : std::vector<Case>{{100, 8, 1, 8},
                                         {100, 8, 32, 3},
                                         {100, 8, 200, 1},
                                         {5, 8, 1, 5},
                                         {7, 0, 1, 1},
                                         {1, 3, 0, 1},
                                         {0, 4, 1, 0}}) {
    // Atomics, because bands may run on several threads at once.
    std::vector<std::atomic<int>> seen(c.count);
    std::atomic<std::size_t> bands{0};
    std::atomic<std::size_t> shortest{SIZE_MAX};
    for_each_band(c.count, c.parts, c.min_band, [&](std::size_t begin, std::size_t end) {
      ++bands;
      std::size_t now = shortest.load();
      // Lowers `shortest` to this band's length unless another band has stored a smaller value
      // first.
      while (end - begin < now && !shortest.compare_exchange_weak(now, end - begin)) {
      }
      for (std::size_t i = begin; i < end; ++i) ++seen[i];
    });
    EXPECT_EQ(bands.load(), c.want_bands) << c.count << " " << c.parts << " " << c.min_band;
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(seen[i].load(), 1) << i;
    // A single band may be shorter than asked, as when 100 rows meet a minimum of 200.
    if (c.want_bands > 1) {
      EXPECT_GE(shortest.load(), c.min_band);
    }
  }
}

// Eight indices in four bands of two, so begin / 2 numbers the bands 0 to 3.
TEST(ForEachBand, AFailingBandIsRethrownAfterEveryBandHasEnded) {
  for (std::size_t failing : {0, 3}) {  // the calling thread's band, another thread's band
    std::atomic<int> ended{0};
    EXPECT_THROW(for_each_band(8, 4, 1,
                               [&](std::size_t begin, std::size_t) {
                                 if (begin / 2 == failing) throw std::runtime_error("band");
                                 ++ended;
                               }),
                 std::runtime_error);
    // The three bands that did not throw all finished before the exception reached the caller.
    EXPECT_EQ(ended.load(), 3) << failing;
  }
}

}  // namespace
}  // namespace ostrel
