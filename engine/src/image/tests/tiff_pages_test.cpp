// The pages of a multi-page TIFF: every one read, in order, each held to
// the size limit, the file held to a page count.
#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "core/job_control.h"
#include "image/decode_image.h"
#include "image/image_codecs.h"
#include "image/opencv_pixels.h"
#include "image/tests/tiff_writer.h"

namespace ostrel {
namespace {

// An image of a single colour.
RgbImage flat(std::size_t w, std::size_t h, uint8_t r, uint8_t g, uint8_t b) {
  RgbImage image{w, h, std::vector<uint8_t>(w * h * 3)};
  for (std::size_t i = 0; i < w * h; ++i) {
    image.pixels[i * 3] = r;
    image.pixels[i * 3 + 1] = g;
    image.pixels[i * 3 + 2] = b;
  }
  return image;
}

// The three pages differ in size and colour, so a page read out of order or clipped to another's
// size fails the check.
TEST(TiffPages, EveryPageInOrder) {
  const std::vector<RgbImage> pages = {flat(40, 30, 250, 10, 10), flat(50, 20, 10, 250, 10),
                                       flat(30, 60, 10, 10, 250)};
  for (bool deflate : {false, true}) {
    SCOPED_TRACE(deflate ? "deflate" : "uncompressed");
    const std::string tiff = testing::multipage_tiff(pages, deflate);
    ASSERT_FALSE(tiff.empty());
    auto read = decode_image_pages(tiff);
    ASSERT_TRUE(read.ok()) << read.error().full();
    // The whole file gives one image a page, no more and no fewer.
    ASSERT_EQ(read->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ((*read)[i].width, pages[i].width) << i;
      EXPECT_EQ((*read)[i].height, pages[i].height) << i;
      EXPECT_EQ((*read)[i].pixels, pages[i].pixels) << i;
    }
    // The one-picture decoder still gives the first page.
    auto first = decode_image(tiff);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->pixels, pages[0].pixels);
  }
}

// With a limit of 3, a five-page file fails as a limit error whose text is that of
// too_many_pages_error(5, 3); with a limit of 5 the same file reads.
TEST(TiffPages, APageCountOverTheLimitIsRefusedBeforeDecoding) {
  std::vector<RgbImage> pages(5, flat(8, 8, 0, 0, 0));
  const std::string tiff = testing::multipage_tiff(pages);
  auto read = decode_image_pages(tiff, kMaxImageBytes, 3);
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(read.error().is_limit());
  EXPECT_EQ(read.error().plain(), too_many_pages_error(5, 3).plain());
  EXPECT_TRUE(decode_image_pages(tiff, kMaxImageBytes, 5).ok());
}

TEST(TiffPages, EachPageIsHeldToTheSizeLimit) {
  // The second page alone passes a limit that the first fits.
  const std::string tiff =
      testing::multipage_tiff({flat(10, 10, 0, 0, 0), flat(100, 100, 0, 0, 0)});
  // The limit is 300 bytes: the first page (10 × 10 × 3) fits it and the second (30,000 bytes)
  // does not.
  auto read = decode_image_pages(tiff, 10 * 10 * 3);
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(read.error().is_limit());
  // The message names the size of the page that failed, 100×100.
  EXPECT_TRUE(read.error().plain().starts_with("图片太大（100×100 像素）")) << read.error().plain();
}

// The current job is charged for every decoded page. A refused charge comes back with its own
// text, and a cancelled job ends the work with a limit error.
TEST(TiffPages, TheCurrentJobIsChargedAndCanStopTheWork) {
  const std::string tiff = testing::multipage_tiff({flat(10, 10, 0, 0, 0), flat(20, 10, 0, 0, 0)});
  auto job = std::make_shared<JobControl>();
  uint64_t charged = 0;
  job->set_charge([&](uint64_t bytes) -> Result<void> {
    charged += bytes;
    return {};
  });
  {
    // The job is current only while the scope lives.
    JobScope scope(job);
    ASSERT_TRUE(decode_image_pages(tiff).ok());
  }
  // (100 + 200) pixels × 3 bytes = 900 bytes, the decoded sizes of both pages.
  EXPECT_EQ(charged, uint64_t{(10 * 10 + 20 * 10) * 3});

  job->set_charge([](uint64_t) -> Result<void> { return error_from_message("不给"); });
  {
    JobScope scope(job);
    auto refused = decode_image_pages(tiff);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().plain(), "不给");
  }
  // With no charge set, only the cancellation can stop the decode.
  job->set_charge(nullptr);
  job->cancel();
  JobScope scope(job);
  auto stopped = decode_image_pages(tiff);
  ASSERT_FALSE(stopped.ok());
  EXPECT_TRUE(stopped.error().is_limit());
}

// A black-and-white page with something on every row and column edge: a
// frame, a diagonal and a checkerboard corner, at a width that is no
// multiple of eight.
RgbImage bilevel_page(std::size_t w, std::size_t h, std::size_t seed) {
  // The frame gives every edge row and column ink. The diagonal and the scatter mark every 23rd
  // step, so every strip of a page has ink. The 16 × 16 checkerboard alternates every pixel.
  RgbImage image = flat(w, h, 255, 255, 255);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const bool black = x == 0 || y == 0 || x + 1 == w || y + 1 == h || (x + seed) % w == y % w ||
                         (x < 16 && y < 16 && (x + y) % 2 == 0) || (x * 7 + y * 3 + seed) % 23 == 0;
      if (black)
        std::fill_n(image.pixels.begin() + static_cast<std::ptrdiff_t>((y * w + x) * 3), 3, 0);
    }
  }
  return image;
}

// OpenCV's reading of a one-page file, for comparison.
RgbImage read_by_codecs(const std::string& one_page) {
  // The Mat wraps the string's bytes without copying them; const_cast only satisfies the
  // constructor.
  const cv::Mat buffer(1, static_cast<int>(one_page.size()), CV_8U,
                       const_cast<char*>(one_page.data()));
  auto decoded = decode_with_codecs(buffer, cv::IMREAD_COLOR);
  // A file OpenCV cannot read gives an empty image, which then fails the pixel comparison.
  if (!decoded || decoded->empty()) return {};
  return rgb_from_bgr(*decoded).value_or(RgbImage{});
}

TEST(TiffPages, BlackAndWhitePagesReadAsTheGeneralDecoderReadsThem) {
  const std::vector<RgbImage> pages = {bilevel_page(61, 45, 0), bilevel_page(8, 3, 5),
                                       bilevel_page(100, 77, 9)};
  struct Case {
    const char* name;
    uint16_t compression;
    uint16_t photometric;
    uint32_t rows_per_strip;
  };
  // 10,000 rows a strip is more than the tallest page (77 rows), so each page is one strip; 1 and
  // 7 rows a strip give many strips, with a short one at the end.
  const Case cases[] = {
      {"G4, min-is-white, one strip a page", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 10000},
      {"G4, min-is-black, strips of 7 rows", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK, 7},
      {"G3, strips of 1 row", COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 1},
      {"uncompressed, min-is-black", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 5},
      {"PackBits, min-is-white", COMPRESSION_PACKBITS, PHOTOMETRIC_MINISWHITE, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tiff =
        testing::bilevel_tiff(pages, c.compression, c.photometric, c.rows_per_strip);
    ASSERT_FALSE(tiff.empty());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE(i);
      // Pages are read one at a time by index, in every strip layout and polarity.
      auto page = decode_image_page(tiff, i);
      ASSERT_TRUE(page.ok()) << page.error().full();
      EXPECT_EQ(page->width, pages[i].width);
      EXPECT_EQ(page->height, pages[i].height);
      EXPECT_EQ(page->pixels, pages[i].pixels);
      // Each page is also written as a file of its own and read by OpenCV, so both readers must
      // give the same pixels.
      const RgbImage general = read_by_codecs(
          testing::bilevel_tiff({pages[i]}, c.compression, c.photometric, c.rows_per_strip));
      EXPECT_EQ(general.pixels, pages[i].pixels);
    }
    // The single-image decoder gives the first page of a bilevel file too.
    auto first = decode_image(tiff);
    ASSERT_TRUE(first.ok()) << first.error().full();
    EXPECT_EQ(first->pixels, pages[0].pixels);
  }
}

}  // namespace
}  // namespace ostrel
