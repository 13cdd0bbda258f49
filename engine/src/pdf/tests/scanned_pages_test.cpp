/*
 * Tests extract_scanned_pages, which turns each page of a PDF into one RGB image. The tests cover
 * /Rotate handling, raw sample formats, the choice of image on a page, size limits checked before
 * allocating, JPEG and CCITT fax decoding, and the exact text of each error. Each test builds a
 * PDF with the PdfBuilder fixtures, runs the extraction, and then reads back pixels or the error's
 * full message. The helpers record a gtest failure when the result is the wrong kind and still
 * return an empty value, so a test keeps running and reports every case.
 */
#include "pdf_builtin/scanned_pages.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <string>
#include <vector>

#include "builtin_fixtures.h"
#include "pdf_builtin/fallback_errors.h"
#include "pdf_builtin/scan_raster.h"

namespace ostrel {
namespace {

using testing::ImageSpec;
using testing::PdfBuilder;

// On an error, the EXPECT reports the message and an empty vector is returned, so the callers'
// ASSERT on the page count then stops the test.
std::vector<RgbImage> pages_of(const std::string& pdf) {
  auto pages = extract_scanned_pages(pdf);
  EXPECT_TRUE(pages.ok()) << pages.error().full();
  return pages.ok() ? std::move(*pages) : std::vector<RgbImage>{};
}

// Returns "" when extraction succeeds, so the caller's EXPECT_EQ against a message fails as well.
std::string error_of(const std::string& pdf) {
  auto pages = extract_scanned_pages(pdf);
  EXPECT_FALSE(pages.ok());
  return pages.ok() ? "" : pages.error().full();
}

// Copies the three channel bytes at (x, y) into a vector, so EXPECT_EQ can compare whole colours
// and print them on failure.
std::vector<uint8_t> pixel(const RgbImage& image, std::size_t x, std::size_t y) {
  const uint8_t* p = image.at(x, y);
  return {p[0], p[1], p[2]};
}

// Puts /Width and /Height in front of the caller's entries. An empty `entries` leaves a trailing
// space, which a dictionary ignores.
ImageSpec raw(int w, int h, const std::string& entries, std::string data) {
  return {"/Width " + std::to_string(w) + " /Height " + std::to_string(h) + " " + entries,
          std::move(data)};
}

// Compresses through qpdf's deflate pipeline into a buffer. finish() must run before the buffer is
// read, because the last compressed bytes are only written then.
std::string flate(const std::string& data) {
  Pl_Buffer out("out");
  Pl_Flate deflate("deflate", &out, Pl_Flate::a_deflate);
  deflate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  deflate.finish();
  auto buffer = out.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

TEST(ScannedPages, RotationByPageEntry) {
  // 100 × 200 with a red top-left pixel; a clockwise turn moves it to the
  // top-right corner of a 200 × 100 image.
  ImageSpec scan = raw(100, 200, "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                       std::string(100 * 200 * 3, '\xFF'));
  // The data starts all white. Zeroing green and blue of the first pixel makes only (0, 0) red, so
  // its new position shows the turn.
  scan.data[0] = '\xFF';
  scan.data[1] = scan.data[2] = '\0';
  // Each case gives the size and red-pixel position expected after turning. For example, 90 moves
  // (0, 0) of 100 × 200 to (199, 0) of 200 × 100. -270 matches 90, and 180 gives (99, 199). 45 and
  // 90.0 leave the image unturned.
  struct Case {
    const char* name;
    std::string page_entries, pages_entries;
    std::size_t width, height, red_x, red_y;
  } cases[] = {
      {"none", "", "", 100, 200, 0, 0},
      {"90", "/Rotate 90", "", 200, 100, 199, 0},
      {"-270", "/Rotate -270", "", 200, 100, 199, 0},
      {"180", "/Rotate 180", "", 100, 200, 99, 199},
      {"270", "/Rotate 270", "", 200, 100, 0, 99},
      {"45", "/Rotate 45", "", 100, 200, 0, 0},
      {"not an integer", "/Rotate 90.0", "", 100, 200, 0, 0},
      {"inherited 90", "", "/Rotate 90", 200, 100, 199, 0},
      {"own entry over the inherited", "/Rotate 0", "/Rotate 90", 100, 200, 0, 0},
  };
  for (const Case& c : cases) {
    PdfBuilder b;
    // Entries on the Pages node are inherited by the page, unless the page's own /Rotate is
    // present, as in the last case.
    b.pages_extra(c.pages_entries);
    testing::image_page(b, {scan}, c.page_entries);
    const auto pages = pages_of(b.bytes());
    ASSERT_EQ(pages.size(), 1u) << c.name;
    EXPECT_EQ(pages[0].width, c.width) << c.name;
    EXPECT_EQ(pages[0].height, c.height) << c.name;
    EXPECT_EQ(pixel(pages[0], c.red_x, c.red_y), (std::vector<uint8_t>{255, 0, 0})) << c.name;
  }
}

TEST(ScannedPages, RawSamples) {
  const std::vector<uint8_t> white{255, 255, 255}, black{0, 0, 0}, cyan{0, 255, 255};
  // A 9-pixel 1-bit row: 0x80 0x00 is one white pixel, then eight black.
  auto one_bit = pages_of(testing::image_pdf(
      {raw(9, 1, "/ColorSpace /DeviceGray /BitsPerComponent 1", std::string("\x80\x00", 2))}));
  ASSERT_EQ(one_bit.size(), 1u);
  EXPECT_EQ(pixel(one_bit[0], 0, 0), white);
  for (std::size_t x = 1; x < 9; ++x) EXPECT_EQ(pixel(one_bit[0], x, 0), black) << x;

  // A pixel with K full is black. A pixel with only C full has no red, so it comes out as cyan (0,
  // 255, 255).
  auto cmyk = pages_of(testing::image_pdf({raw(2, 1, "/ColorSpace /DeviceCMYK /BitsPerComponent 8",
                                               std::string("\0\0\0\xFF\xFF\0\0\0", 8))}));
  ASSERT_EQ(cmyk.size(), 1u);
  EXPECT_EQ(pixel(cmyk[0], 0, 0), black);
  EXPECT_EQ(pixel(cmyk[0], 1, 0), cyan);

  // Without a colour space the bytes per pixel decide: 3 is RGB, 1 gray.
  auto rgb =
      pages_of(testing::image_pdf({raw(2, 1, "/BitsPerComponent 8", "\x10\x20\x30\x40\x50\x60")}));
  ASSERT_EQ(rgb.size(), 1u);
  EXPECT_EQ(pixel(rgb[0], 1, 0), (std::vector<uint8_t>{0x40, 0x50, 0x60}));
  // Two bytes for two pixels means one byte each, read as gray with 8 bits. That byte is repeated
  // into all three channels.
  auto gray = pages_of(testing::image_pdf({raw(2, 1, "", "\x10\x20")}));
  ASSERT_EQ(gray.size(), 1u);
  EXPECT_EQ(pixel(gray[0], 1, 0), (std::vector<uint8_t>{0x20, 0x20, 0x20}));

  // Short data reads as white; compressed samples go through the filter.
  auto short_data = pages_of(testing::image_pdf({raw(2, 1, "/ColorSpace /DeviceGray", "\x10")}));
  ASSERT_EQ(short_data.size(), 1u);
  EXPECT_EQ(pixel(short_data[0], 1, 0), white);
  auto flated = pages_of(testing::image_pdf(
      {raw(2, 1, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
           flate("\x33\x44"))}));
  ASSERT_EQ(flated.size(), 1u);
  EXPECT_EQ(pixel(flated[0], 1, 0), (std::vector<uint8_t>{0x44, 0x44, 0x44}));

  // A depth of 16 bits is refused, and the message names the depth.
  EXPECT_EQ(error_of(testing::image_pdf({raw(2, 1, "/BitsPerComponent 16", "abcd")})),
            "扫描页的像素格式暂不支持（16 位）");
}

// The scan's 40 × 50 area beats the logo's 3 × 3, so only the scan becomes the page.
TEST(ScannedPages, PickingAndFailures) {
  // The larger image wins over a logo, whatever their order.
  auto pages = pages_of(testing::image_pdf(
      {{raw(3, 3, "/ColorSpace /DeviceGray", std::string(9, '\x11')).entries,
        std::string(9, '\x11'), "Logo"},
       {raw(40, 50, "/ColorSpace /DeviceGray", std::string(2000, '\x22')).entries,
        std::string(2000, '\x22'), "Scan"}}));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].width, 40u);

  const ImageSpec jbig2 = raw(10, 10, "/Filter /JBIG2Decode", "xx");
  const ImageSpec good = testing::gradient_image(8, 8);
  PdfBuilder ten;
  // The fifth of ten pages is JBIG2. Unsupported pages are dropped while the other nine decode.
  // The same image alone gives the JBIG2 error below.
  for (int i = 0; i < 10; ++i) testing::image_page(ten, {i == 4 ? jbig2 : good});
  EXPECT_EQ(pages_of(ten.bytes()).size(), 9u);
  EXPECT_EQ(error_of(testing::image_pdf({jbig2})),
            "扫描页是 JBIG2 格式，暂不支持。可以用 PDF 阅读器「打印为 PDF」后再试");
  // JPEG 2000 is caught even as the second filter of a chain.
  EXPECT_EQ(error_of(testing::image_pdf({raw(10, 10, "/Filter [/FlateDecode /JPXDecode]", "x")})),
            "扫描页是 JPEG 2000 格式，暂不支持。可以用 PDF 阅读器「打印为 PDF」后再试");
  // A text-only PDF has no image to take as a scan.
  EXPECT_EQ(error_of(testing::helvetica_pdf({"text only"})),
            "这个 PDF 里既没有文字，也没有可识别的图片");
  EXPECT_EQ(error_of("not a PDF"), pdf_structure_error().full());
}

TEST(ScannedPages, SizesAreCheckedBeforeAllocating) {
  // 100000 × 100000 × 3 bytes would be 28 GiB: refused from the dictionary.
  EXPECT_EQ(error_of(testing::image_pdf({raw(100000, 100000, "/ColorSpace /DeviceRGB", "abc")})),
            "读取图片失败：图片尺寸不合理（100000×100000）");
  // Zero and negative sizes are refused too, and the message repeats the numbers as given.
  EXPECT_EQ(error_of(testing::image_pdf({raw(0, 10, "/ColorSpace /DeviceRGB", "abc")})),
            "读取图片失败：图片尺寸不合理（0×10）");
  EXPECT_EQ(error_of(testing::image_pdf({raw(-5, 10, "/ColorSpace /DeviceRGB", "abc")})),
            "读取图片失败：图片尺寸不合理（-5×10）");
  // The fax size comes from the decode parameters.
  EXPECT_EQ(
      error_of(testing::image_pdf({raw(
          10, 10, "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 200000 /Rows 200000 >>",
          "x")})),
      "读取图片失败：图片尺寸不合理（200000×200000）");
  // All pages of a document together have a limit too.
  ScanLimits limits;
  // 192 bytes is exactly one 8 × 8 RGB page, so the second page goes over the limit. The message
  // shows that limit as whole MiB, which is 0 here.
  limits.total_bytes = 8 * 8 * 3;
  PdfBuilder two;
  testing::image_page(two, {testing::gradient_image(8, 8)});
  testing::image_page(two, {testing::gradient_image(8, 8)});
  auto over = extract_scanned_pages(two.bytes(), limits);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().full(), "读取图片失败：扫描页的图片合计超过 0 MiB");
}

TEST(ScannedPages, Jpeg) {
  const std::string bytes = testing::red_jpeg(40, 30);
  // The same JPEG is tried plain and wrapped in Flate before DCT, with null decode parameters for
  // each filter.
  for (const ImageSpec& image :
       {raw(40, 30, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", bytes),
        raw(40, 30, "/Filter [/FlateDecode /DCTDecode] /DecodeParms [null null]", flate(bytes))}) {
    auto pages = pages_of(testing::image_pdf({image}));
    ASSERT_EQ(pages.size(), 1u) << image.entries;
    EXPECT_EQ(pages[0].width, 40u);
    const uint8_t* p = pages[0].at(20, 15);
    // JPEG is lossy, so the centre pixel is checked as mostly red rather than exactly red.
    EXPECT_GT(p[0], 180);
    EXPECT_LT(p[2], 40);
  }
  EXPECT_EQ(error_of(testing::image_pdf({raw(40, 30, "/Filter /DCTDecode", "garbage")})),
            "扫描页 JPEG 解码失败：没有找到 JPEG 图像头");
  // The frame header's size is checked before decoding.
  std::string huge = bytes;
  // The loop looks for the baseline frame marker FF C0, starting after the start-of-image marker.
  // After the marker come 2 length bytes and 1 precision byte. Bytes i+5 to i+8 are then the
  // height and width, and setting them to FF gives 65535 × 65535.
  for (std::size_t i = 2; i + 8 < huge.size(); ++i) {
    if (static_cast<uint8_t>(huge[i]) == 0xFF && static_cast<uint8_t>(huge[i + 1]) == 0xC0) {
      huge[i + 5] = huge[i + 6] = huge[i + 7] = huge[i + 8] = '\xFF';
      break;
    }
  }
  EXPECT_EQ(error_of(testing::image_pdf({raw(40, 30, "/Filter /DCTDecode", huge)})),
            "读取图片失败：图片尺寸不合理（65535×65535）");
}

TEST(ScannedPages, FaxVariants) {
  const auto bitmap = testing::square_bitmap();
  // libtiff encodes the same 16 × 4 bitmap four ways: G4, G3 1-D, G3 2-D, and the byte-aligned
  // run-length form.
  const std::string g4 = testing::fax_encode(bitmap, COMPRESSION_CCITTFAX4);
  const std::string g3 = testing::fax_encode(bitmap, COMPRESSION_CCITTFAX3);
  const std::string g3_2d =
      testing::fax_encode(bitmap, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING);
  const std::string rle = testing::fax_encode(bitmap, COMPRESSION_CCITTRLE);
  const auto fax = [](const std::string& parms, const std::string& data) {
    return testing::image_pdf(
        {raw(16, 4, "/BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << " + parms + " >>",
             data)});
  };
  struct Case {
    const char* name;
    std::string pdf;
    uint8_t corner;  // the top-left pixel: 0 black, 255 white
  } cases[] = {
      {"G4", fax("/K -1 /Columns 16 /Rows 4", g4), 0},
      {"G4 with BlackIs1", fax("/K -1 /Columns 16 /Rows 4 /BlackIs1 true", g4), 255},
      {"G3 1-D with EOL", fax("/K 0 /Columns 16 /Rows 4 /EndOfLine true", g3), 0},
      {"G3 2-D with EOL", fax("/K 1 /Columns 16 /Rows 4 /EndOfLine true", g3_2d), 0},
      {"G3 1-D byte-aligned without EOL",
       fax("/K 0 /Columns 16 /Rows 4 /EncodedByteAlign true", rle), 0},
  };
  for (const Case& c : cases) {
    auto pages = pages_of(c.pdf);
    ASSERT_EQ(pages.size(), 1u) << c.name;
    ASSERT_EQ(pages[0].width, 16u) << c.name;
    ASSERT_EQ(pages[0].height, 4u) << c.name;
    // Two pixels must match the corner and two must be its opposite, so an inverted or shifted
    // decode fails.
    EXPECT_EQ(pages[0].at(0, 0)[0], c.corner) << c.name;
    EXPECT_EQ(pages[0].at(3, 1)[0], c.corner) << c.name;
    EXPECT_EQ(pages[0].at(4, 0)[0], 255 - c.corner) << c.name;
    EXPECT_EQ(pages[0].at(0, 2)[0], 255 - c.corner) << c.name;
  }
  // G3 without EOL codes and not byte-aligned cannot be decoded.
  EXPECT_EQ(error_of(fax("/K 0 /Columns 16 /Rows 4", rle.substr(0, 1) + "\x55\x55\x55\x55")),
            "扫描页（传真压缩）解码失败");
}

TEST(ScannedPages, FaxRowsToRgb) {
  // The second row holds one sample for a width of 2, and the missing sample reads as white. Each
  // value fills all three channels. The inverse flips every pixel, including the filled-in one.
  const std::vector<std::vector<uint8_t>> rows = {{0, 255}, {0}};
  const RgbImage plain = fax_rows_to_rgb(2, 2, rows, false);
  EXPECT_EQ(plain.pixels, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255}));
  const RgbImage inverse = fax_rows_to_rgb(2, 2, rows, true);
  EXPECT_EQ(inverse.pixels, (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0}));
}

}  // namespace
}  // namespace ostrel
