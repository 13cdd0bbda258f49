// The pages of a multi-page TIFF: every one read, in order, each held to
// the size limit, the file held to a page count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/job_control.h"
#include "image/decode_image.h"
#include "image/tests/tiff_writer.h"

namespace ostrel {
namespace {

RgbImage flat(std::size_t w, std::size_t h, uint8_t r, uint8_t g, uint8_t b) {
  RgbImage image{w, h, std::vector<uint8_t>(w * h * 3)};
  for (std::size_t i = 0; i < w * h; ++i) {
    image.pixels[i * 3] = r;
    image.pixels[i * 3 + 1] = g;
    image.pixels[i * 3 + 2] = b;
  }
  return image;
}

TEST(TiffPages, EveryPageInOrder) {
  const std::vector<RgbImage> pages = {flat(40, 30, 250, 10, 10), flat(50, 20, 10, 250, 10),
                                       flat(30, 60, 10, 10, 250)};
  for (bool deflate : {false, true}) {
    SCOPED_TRACE(deflate ? "deflate" : "uncompressed");
    const std::string tiff = testing::multipage_tiff(pages, deflate);
    ASSERT_FALSE(tiff.empty());
    auto read = decode_image_pages(tiff);
    ASSERT_TRUE(read.ok()) << read.error().full();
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
  auto read = decode_image_pages(tiff, 10 * 10 * 3);
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(read.error().is_limit());
  EXPECT_TRUE(read.error().plain().starts_with("图片太大（100×100 像素）")) << read.error().plain();
}

TEST(TiffPages, TheCurrentJobIsChargedAndCanStopTheWork) {
  const std::string tiff = testing::multipage_tiff({flat(10, 10, 0, 0, 0), flat(20, 10, 0, 0, 0)});
  auto job = std::make_shared<JobControl>();
  uint64_t charged = 0;
  job->set_charge([&](uint64_t bytes) -> Result<void> {
    charged += bytes;
    return {};
  });
  {
    JobScope scope(job);
    ASSERT_TRUE(decode_image_pages(tiff).ok());
  }
  EXPECT_EQ(charged, uint64_t{(10 * 10 + 20 * 10) * 3});

  job->set_charge([](uint64_t) -> Result<void> { return error_from_message("不给"); });
  {
    JobScope scope(job);
    auto refused = decode_image_pages(tiff);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().plain(), "不给");
  }
  job->set_charge(nullptr);
  job->cancel();
  JobScope scope(job);
  auto stopped = decode_image_pages(tiff);
  ASSERT_FALSE(stopped.ok());
  EXPECT_TRUE(stopped.error().is_limit());
}

}  // namespace
}  // namespace ostrel
