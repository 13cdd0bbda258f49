#include "image/decode_image.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// A 40×24 picture: the left half red, the right half blue (halves large
// enough for JPEG's colour subsampling).
cv::Mat sample_picture() {
  cv::Mat bgr(24, 40, CV_8UC3, cv::Scalar(255, 0, 0));
  bgr(cv::Rect(0, 0, 20, 24)).setTo(cv::Scalar(0, 0, 255));
  return bgr;
}

std::string encode(const cv::Mat& picture, const std::string& ext,
                   const std::vector<int>& params = {}) {
  std::vector<uchar> out;
  EXPECT_TRUE(cv::imencode(ext, picture, out, params)) << ext;
  return std::string(out.begin(), out.end());
}

TEST(DecodeImage, EveryFormatBecomesRgb) {
  struct Case {
    const char* ext;
    std::vector<int> params;
    ImageFormat format;
    int tolerance;
  };
  const std::vector<Case> cases = {
      {".png", {}, ImageFormat::Png, 0},
      {".bmp", {}, ImageFormat::Bmp, 0},
      {".tiff", {}, ImageFormat::Tiff, 0},
      {".webp", {cv::IMWRITE_WEBP_QUALITY, 101}, ImageFormat::Webp, 0},  // lossless
      {".jpg", {cv::IMWRITE_JPEG_QUALITY, 95}, ImageFormat::Jpeg, 24},
  };
  const cv::Mat picture = sample_picture();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    const std::string bytes = encode(picture, c.ext, c.params);
    auto header = read_image_header(bytes);
    ASSERT_TRUE(header.ok()) << header.error().full();
    EXPECT_EQ(header->format, c.format);
    EXPECT_EQ(header->width, 40u);
    EXPECT_EQ(header->height, 24u);

    auto image = decode_image(bytes);
    ASSERT_TRUE(image.ok()) << image.error().full();
    ASSERT_EQ(image->width, 40u);
    ASSERT_EQ(image->height, 24u);
    ASSERT_EQ(image->pixels.size(), 40u * 24u * 3u);
    const uint8_t* red = image->at(2, 2);
    const uint8_t* blue = image->at(37, 21);
    EXPECT_NEAR(red[0], 255, c.tolerance);
    EXPECT_NEAR(red[2], 0, c.tolerance);
    EXPECT_NEAR(blue[0], 0, c.tolerance);
    EXPECT_NEAR(blue[2], 255, c.tolerance);
  }
}

TEST(DecodeImage, GreyAndAlphaPicturesComeOutAsRgb) {
  cv::Mat grey(4, 4, CV_8UC1, cv::Scalar(100));
  auto g = decode_image(encode(grey, ".png"));
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->at(3, 3)[1], 100);
  cv::Mat rgba(2, 2, CV_8UC4, cv::Scalar(0, 0, 255, 128));
  const std::string bytes = encode(rgba, ".png");
  EXPECT_EQ(read_image_header(bytes)->channels, 4u);
  auto a = decode_image(bytes);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->pixels.size(), 12u);
}

// Little-endian and big-endian helpers for hand-made headers.
std::string le(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i)
    s.push_back(i < 8 ? static_cast<char>((v >> (8 * i)) & 0xFF) : '\0');
  return s;
}
std::string be(uint64_t v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

std::string png_claiming(uint32_t w, uint32_t h) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + be(13, 4) + "IHDR" + be(w, 4) + be(h, 4) +
         std::string("\x08\x06\0\0\0", 5) + std::string(64, '\0');
}
std::string jpeg_claiming(uint32_t w, uint32_t h) {
  // SOI, an APP0 segment to walk past, then a baseline frame header.
  return std::string("\xFF\xD8\xFF\xE0", 4) + be(16, 2) + std::string("JFIF\0", 5) +
         std::string(9, '\0') + std::string("\xFF\xFF\xC0", 3) + be(17, 2) + "\x08" + be(h, 2) +
         be(w, 2) + "\x03" + std::string(64, '\0');
}
std::string bmp_claiming(int32_t w, int32_t h) {
  return "BM" + le(0, 12) + le(40, 4) + le(static_cast<uint32_t>(w), 4) +
         le(static_cast<uint32_t>(h), 4) + le(1, 2) + le(24, 2) + std::string(64, '\0');
}
std::string webp_vp8x_claiming(uint32_t w, uint32_t h) {
  return "RIFF" + le(100, 4) + "WEBPVP8X" + le(10, 4) + "\x10" + std::string(3, '\0') +
         le(w - 1, 3) + le(h - 1, 3) + std::string(64, '\0');
}
std::string tiff_claiming(uint32_t w, uint32_t h) {
  std::string ifd = le(3, 2);
  ifd += le(256, 2) + le(4, 2) + le(1, 4) + le(w, 4);
  ifd += le(257, 2) + le(4, 2) + le(1, 4) + le(h, 4);
  ifd += le(277, 2) + le(3, 2) + le(1, 4) + le(3, 2) + le(0, 2);
  return std::string("II*\0", 4) + le(8, 4) + ifd + le(0, 4) + std::string(64, '\0');
}

std::string tiff_naming_twice(uint32_t w, uint32_t h) {
  std::string ifd = le(4, 2);
  ifd += le(256, 2) + le(3, 2) + le(1, 4) + le(w, 2) + le(0, 2);
  ifd += le(257, 2) + le(3, 2) + le(1, 4) + le(h, 2) + le(0, 2);
  ifd += le(256, 2) + le(3, 2) + le(1, 4) + le(8, 2) + le(0, 2);
  ifd += le(257, 2) + le(3, 2) + le(1, 4) + le(8, 2) + le(0, 2);
  return std::string("II*\0", 4) + le(8, 4) + ifd + le(0, 4) + std::string(64, '\0');
}

// The width first as a signed SHORT, which libtiff reads as a size too,
// then as a small SHORT.
std::string tiff_with_signed_width(uint16_t w, uint16_t h) {
  std::string ifd = le(3, 2);
  ifd += le(256, 2) + le(8, 2) + le(1, 4) + le(w, 2) + le(0, 2);
  ifd += le(256, 2) + le(3, 2) + le(1, 4) + le(8, 2) + le(0, 2);
  ifd += le(257, 2) + le(3, 2) + le(1, 4) + le(h, 2) + le(0, 2);
  return std::string("II*\0", 4) + le(8, 4) + ifd + le(0, 4) + std::string(64, '\0');
}

// OpenCV sizes its strip buffer by RowsPerStrip: a strip claimed far longer
// than the picture is read as the one strip it is, with the same pixels.
TEST(DecodeImage, TiffStripLongerThanThePictureDecodes) {
  std::string bytes = encode(sample_picture(), ".tiff");
  ASSERT_EQ(bytes.substr(0, 2), "II");
  auto le16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  const std::size_t ifd = le16(4) | le16(6) << 16;
  bool patched = false;
  for (std::size_t i = 0; i < le16(ifd); ++i) {
    const std::size_t entry = ifd + 2 + i * 12;
    if (le16(entry) != 278) continue;
    // RowsPerStrip as a LONG of 2^31: 40 × 2^31 × 4 bytes if taken as given.
    bytes[entry + 2] = 4;
    bytes[entry + 8] = 0;
    bytes[entry + 9] = 0;
    bytes[entry + 10] = 0;
    bytes[entry + 11] = static_cast<char>(0x80);
    patched = true;
  }
  ASSERT_TRUE(patched);
  auto image = decode_image(bytes);
  ASSERT_TRUE(image.ok()) << image.error().full();
  ASSERT_EQ(image->width, 40u);
  ASSERT_EQ(image->height, 24u);
  EXPECT_EQ(image->at(2, 2)[0], 255);
  EXPECT_EQ(image->at(37, 21)[2], 255);
}

TEST(DecodeImage, HugeClaimsAreRefusedFromTheHeader) {
  struct Case {
    const char* name;
    std::string bytes;
    uint64_t width, height;
  };
  const std::vector<Case> cases = {
      {"png", png_claiming(70000, 70000), 70000, 70000},
      {"jpeg", jpeg_claiming(65535, 65535), 65535, 65535},
      {"bmp top-down", bmp_claiming(60000, -60000), 60000, 60000},
      {"webp", webp_vp8x_claiming(16'000'000, 16'000'000), 16'000'000, 16'000'000},
      {"tiff", tiff_claiming(100000, 100000), 100000, 100000},
      // The size tags named twice, the huge values first: the decoder may
      // take either, so the larger counts.
      {"tiff with repeated tags", tiff_naming_twice(45056, 20475), 45056, 20475},
      {"tiff with a signed width", tiff_with_signed_width(18761, 46592), 18761, 46592},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = read_image_header(c.bytes);
    ASSERT_TRUE(header.ok()) << header.error().full();
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
    EXPECT_GT(decoded_size_bound(*header), kMaxImageBytes);
    const auto started = std::chrono::steady_clock::now();
    auto image = decode_image(c.bytes);
    ASSERT_FALSE(image.ok());
    // Too large, said as such: not taken for a damaged file.
    EXPECT_TRUE(image.error().is_limit());
    EXPECT_TRUE(image.error().full().starts_with("图片太大（")) << image.error().full();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
  // Just under the limit by its header, 512 MiB exactly counts as allowed.
  ImageHeader at_limit{ImageFormat::Png, 16384, 8192, 4};
  EXPECT_EQ(decoded_size_bound(at_limit), kMaxImageBytes);
  EXPECT_EQ(decoded_size_bound({ImageFormat::Png, 10, 10, 1}), 300u);  // RGB at least
}

TEST(DecodeImage, BrokenOrForeignBytesAreErrors) {
  const std::string png = encode(sample_picture(), ".png");
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"gif", "GIF89a\x05\0\x03\0"},
      {"text", "hello, world"},
      {"png signature only", png.substr(0, 8)},
      {"png cut in its data", png.substr(0, png.size() - 20)},
      {"png with zero width", png_claiming(0, 10)},
      {"jpeg without a frame", std::string("\xFF\xD8\xFF\xD9", 4)},
      {"bmp with negative width", bmp_claiming(-5, 5)},
      {"tiff directory past the end", std::string("II*\0", 4) + le(1000, 4)},
      {"big tiff", std::string("II+\0", 4) + le(8, 4) + std::string(32, '\0')},
      {"webp of an unknown chunk", "RIFF" + le(20, 4) + "WEBPABCD" + std::string(20, '\0')},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(decode_image(bytes).ok());
  }
}

// The codecs are a module opened at the first image: one that cannot be
// opened makes every image an error with the reason, never a crash. In a
// process of its own, since the module is opened once per process.
TEST(DecodeImage, AMissingCodecModuleIsAnError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string png = encode(sample_picture(), ".png");
  EXPECT_EXIT(
      {
        setenv("OSTREL_IMAGE_CODECS", "/nonexistent/libostrel_image_codecs.so", 1);
        auto decoded = decode_image(png);
        const bool told =
            !decoded.ok() && decoded.error().plain().starts_with("图片组件加载失败（/nonexistent/");
        std::exit(told ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ostrel
