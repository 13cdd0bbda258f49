/*
 * Tests the page services over three kinds of document: a two-page PDF built in memory, an image
 * document that carries OCR results, and a Word document with text but no pages. The fixtures
 * below are built fresh for each test. page_preview_jpeg, page_regions, document_page_sizes and
 * span_regions are checked for pixel sizes, for regions given as fractions of the page, and for
 * their Chinese error messages. Page indexes are zero-based, but the messages name pages from one,
 * so index 2 reports page 3.
 */
#include "pdf/pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blackout_fixtures.h"
#include "image/decode_image.h"
#include "page_images.h"
#include "pdf/pdf_library.h"
#include "pdf_builder.h"

namespace ostrel {
namespace {

using testing::PdfBuilder;
using testing::text_at;

// Two pages of different shapes: an A4 page of 595 × 842 points with one line of Helvetica, then a
// 300 × 400 page, so each scale can be checked against a different width.
std::string a4_letter() {
  PdfBuilder b;
  b.page(text_at(72, 700, "Name: Zhang Wei", 14), b.helvetica(), "0 0 595 842");
  b.page(text_at(72, 700, "Second page", 14), b.helvetica(), "0 0 300 400");
  return b.bytes();
}

// One recognised page with a single OCR box over pixels 100..300 × 100..140. The text "AB\nCD" has
// five characters and `chars` has five entries. The entry for the line break starts with 0 where
// the others start with 1, and span_regions finds no position for it.
OcrText one_page_ocr(RgbImage image) {
  OcrText ocr;
  ocr.text = "AB\nCD";
  OcrBox box;
  box.text = "ABCD";
  box.x0 = 100;
  box.y0 = 100;
  box.x1 = 300;
  box.y1 = 140;
  ocr.pages.push_back({std::move(image), {box}});
  ocr.chars = {{1, 0, 0, 0}, {1, 0, 0, 1}, {0, 0, 0, 0}, {1, 0, 0, 2}, {1, 0, 0, 3}};
  return ocr;
}

// Text with a name and a phone number, but no PDF and no OCR pages, so every page service has
// nothing to work on.
Document word_document() {
  Document doc;
  doc.kind = FileKind::Word;
  doc.text = "张伟 13812345678";
  return doc;
}

// A PDF preview is scaled to the asked width and keeps the page's shape: 595 points at 1190 pixels
// is scale 2, so the 842-point height becomes 1684.
TEST(PagePreviewJpeg, PdfPagesRenderAtTheAskedWidth) {
  const Document doc = testing::pdf_document(a4_letter());
  ASSERT_NE(doc.pdf(), nullptr);
  // 595 × 842 points at 1190 pixels: scale 2.
  auto jpeg = page_preview_jpeg(doc, 0, 1190);
  ASSERT_TRUE(jpeg.ok()) << jpeg.error().full();
  auto image = decode_image(*jpeg);
  ASSERT_TRUE(image.ok());
  EXPECT_EQ(image->width, 1190u);
  EXPECT_EQ(image->height, 1684u);

  // The second page is 300 × 400 points, so width 150 means scale 0.5 and a height of 200.
  auto small = decode_image(*page_preview_jpeg(doc, 1, 150));
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(small->width, 150u);
  EXPECT_EQ(small->height, 200u);
  // Width 0 is taken as 1 rather than an empty picture.
  EXPECT_TRUE(page_preview_jpeg(doc, 0, 0).ok());

  // Index 2 is past the two pages; the message counts from one.
  auto missing = page_preview_jpeg(doc, 2, 800);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().plain(), "没有第 3 页");
}

// A recognised page is never enlarged. An asked width of 1600 keeps the 1000 × 1415 image, and 500
// halves it to 500 × 707, because 1415 / 2 = 707.5 comes out as 707. The centre pixel is compared
// within 6 to allow for JPEG loss, and the check fails if the channels come out swapped.
TEST(PagePreviewJpeg, RecognisedPagesOnlyShrinkAndKeepTheirColours) {
  RgbImage page = testing::white_page(1000, 1415);
  cv::Mat m = testing::canvas(page);
  m.setTo(cv::Scalar(200, 30, 30));  // R, G, B
  const Document doc = testing::ocr_document(FileKind::Image, one_page_ocr(page));
  struct Case {
    uint32_t asked;
    std::size_t w, h;
  };
  for (const Case& c : std::vector<Case>{{1600, 1000, 1415}, {1000, 1000, 1415}, {500, 500, 707}}) {
    auto jpeg = page_preview_jpeg(doc, 0, c.asked);
    ASSERT_TRUE(jpeg.ok()) << jpeg.error().full();
    auto image = decode_image(*jpeg);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image->width, c.w) << c.asked;
    EXPECT_EQ(image->height, c.h) << c.asked;
    const uint8_t* p = image->at(c.w / 2, c.h / 2);
    EXPECT_NEAR(p[0], 200, 6) << c.asked;
    EXPECT_NEAR(p[1], 30, 6) << c.asked;
    EXPECT_NEAR(p[2], 30, 6) << c.asked;
  }
  auto missing = page_preview_jpeg(doc, 2, 500);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().plain(), "没有第 3 页");
}

// A QR code at (100, 100) with 8-pixel modules, and a filled red disc of radius 72 centred at
// (800, 1200). The disc's bounding box is 728..872 × 1128..1272, which the seal region must cover
// once divided by the 1190 × 1684 page.
TEST(PageRegions, SealBeforeQrCodeAsFractions) {
  RgbImage page = testing::white_page(1190, 1684);
  testing::draw_qr(page, 100, 100, 8, "TEL:13812345678");
  cv::circle(testing::canvas(page), {800, 1200}, 72, testing::kSealRed, cv::FILLED);
  const Document doc = testing::ocr_document(FileKind::Image, one_page_ocr(page));
  auto found = page_regions(doc, 0);
  ASSERT_TRUE(found.ok()) << found.error().full();
  // The dense dark square of a QR code may pass the ring test too; every
  // seal still comes before the QR code.
  ASSERT_GE(found->size(), 2u);
  EXPECT_EQ(found->back().label, "二维码");
  // The QR code starts at x = 100, which is about 0.084 of the width.
  EXPECT_LT(found->back().x0, 0.2f);
  for (std::size_t i = 0; i + 1 < found->size(); ++i) EXPECT_EQ((*found)[i].label, "印章");
  const RegionFinding& seal = (*found)[0];
  EXPECT_LE(seal.x0, 728.0f / 1190);
  EXPECT_GE(seal.x1, 872.0f / 1190);
  EXPECT_LE(seal.y0, 1128.0f / 1684);
  EXPECT_GE(seal.y1, 1272.0f / 1684);

  auto missing = page_regions(doc, 2);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().plain(), "没有第 3 页");
}

// A PDF page is rendered first, and a page of plain text yields no regions. For an index past the
// end, the error is the same one render_pdf_page gives at scale 2.
TEST(PageRegions, PdfPagesAreRenderedAndTheirErrorsPassedOn) {
  const Document doc = testing::pdf_document(a4_letter());
  ASSERT_NE(doc.pdf(), nullptr);
  auto found = page_regions(doc, 0);
  ASSERT_TRUE(found.ok()) << found.error().full();
  EXPECT_TRUE(found->empty());
  auto beyond = page_regions(doc, 5);
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error().plain(),
            render_pdf_page(doc.pdf()->source.bytes(), 5, 2.0f).error().plain());
}

// PDF sizes come in points, OCR page sizes in pixels, and a Word document has none.
TEST(DocumentPageSizes, PointsPixelsOrNothing) {
  const Document pdf = testing::pdf_document(a4_letter());
  EXPECT_EQ(document_page_sizes(pdf), (std::vector<PageSize>{{595, 842}, {300, 400}}));
  const Document ocr =
      testing::ocr_document(FileKind::Image, one_page_ocr(testing::white_page(640, 480)));
  EXPECT_EQ(document_page_sizes(ocr), (std::vector<PageSize>{{640, 480}}));
  EXPECT_TRUE(document_page_sizes(word_document()).empty());
}

// PDF span boxes are the mask rectangles divided by the page size: x by 595 and y by 842. "Zhang
// Wei" is 9 bytes long.
TEST(SpanRegions, FractionsOfThePage) {
  const Document pdf = testing::pdf_document(a4_letter());
  const std::size_t at = pdf.pdf()->reflowed.text.find("Zhang Wei");
  const auto boxes = span_regions(pdf, at, at + 9);
  ASSERT_EQ(boxes.size(), 1u);
  const auto rects = mask_rects_for_spans(pdf.pdf()->reflowed, {{at, at + 9}});
  EXPECT_EQ(boxes[0].page, 0u);
  EXPECT_FLOAT_EQ(boxes[0].x0, rects[0].x0 / 595);
  EXPECT_FLOAT_EQ(boxes[0].y1, rects[0].y1 / 842);
  EXPECT_GT(boxes[0].x1, boxes[0].x0);

  const Document ocr =
      testing::ocr_document(FileKind::Image, one_page_ocr(testing::white_page(1000, 500)));
  // "AB" and "CD" are one run: the line break between them has no position.
  const auto runs = span_regions(ocr, 0, 5);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FLOAT_EQ(runs[0].x0, 0.1f);
  EXPECT_FLOAT_EQ(runs[0].x1, 0.3f);
  EXPECT_FLOAT_EQ(runs[0].y0, 0.2f);
  EXPECT_FLOAT_EQ(runs[0].y1, 0.28f);
  // Only the inserted line break: nothing to show.
  EXPECT_TRUE(span_regions(ocr, 2, 3).empty());
  // An end far past the text is cut to the text, and "D" alone still gives one region.
  EXPECT_TRUE(span_regions(ocr, 4, 400).size() == 1u);
}

// Span lookups on a pageless document give nothing, and the page calls fail with the same message.
TEST(Pages, DocumentsWithoutPages) {
  const Document word = word_document();
  EXPECT_TRUE(span_regions(word, 0, 2).empty());
  EXPECT_EQ(page_preview_jpeg(word, 0, 800).error().plain(), "这个文件没有页面");
  EXPECT_EQ(page_regions(word, 0).error().plain(), "这个文件没有页面");
}

}  // namespace
}  // namespace ostrel
