/*
 * Tests PDF rasterising. render_pdf_page is checked for bitmap size, a white background, ink
 * placed where pdftoppm puts it, form values drawn without an appearance, error messages and
 * cancellation. render_size is checked for its pixel cap. render_pages_for_ocr and
 * next_ocr_page_image are checked for walking pages in order and stopping at the first error.
 * render_page on one shared PdfSource is checked for its may_hold_marks flag and for serving pages
 * in any order. Every fixture except the encrypted file is built with PdfBuilder.
 */
#include "pdf/pdf_render.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/job_control.h"
#include "ink.h"
#include "pdf/pdf_library.h"
#include "pdf_builder.h"

namespace ostrel {
namespace {

using testing::PdfBuilder;

// One Helvetica page with the given content, media box and extra page-dictionary entries.
std::string one_page(const std::string& content = "", const std::string& media = "0 0 595 842",
                     const std::string& extra = "") {
  PdfBuilder b;
  b.page(content, b.helvetica(), media, extra);
  return b.bytes();
}

// The bitmap is the page size in points times the scale, rounded, with 3 bytes per pixel. At scale
// 2, A4 is 1190 × 1684. At kOcrScale, which turns 72 points into 200 pixels, 595 × 200 / 72 =
// 1652.8 becomes 1653.
TEST(RenderPdfPage, BitmapSizeFollowsTheScale) {
  const std::string a4 = one_page();
  struct Case {
    float scale;
    std::size_t width, height;
  };
  for (const Case& c : std::vector<Case>{{2.0f, 1190, 1684}, {kOcrScale, 1653, 2339}}) {
    auto image = render_pdf_page(a4, 0, c.scale);
    ASSERT_TRUE(image.ok()) << image.error().full();
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->pixels.size(), c.width * c.height * 3);
  }
}

// render_size keeps every side at least 1 pixel. It shrinks an oversized bitmap to no more than
// kMaxRenderPixels, but to more than half of that cap, so the page is made smaller rather than
// refused. A 14400-point page at 200 dpi would be 40000 pixels a side.
TEST(RenderSize, HostileSizesShrinkInsteadOfFailing) {
  struct Case {
    const char* name;
    float w, h, scale;
  };
  const std::vector<Case> cases = {
      {"largest page at 200 dpi", 14400, 14400, kOcrScale},
      {"overflowing scale", 595, 842, 1e30f},
      {"infinite scale", 595, 842, INFINITY},
      {"a sliver", 1e9f, 1, 1},
  };
  for (const Case& c : cases) {
    const BitmapSize s = render_size(c.w, c.h, c.scale);
    EXPECT_GE(s.width, 1) << c.name;
    EXPECT_GE(s.height, 1) << c.name;
    const uint64_t pixels = static_cast<uint64_t>(s.width) * static_cast<uint64_t>(s.height);
    EXPECT_LE(pixels, kMaxRenderPixels) << c.name;
    EXPECT_GT(pixels, kMaxRenderPixels / 2) << c.name;
  }
  // A0 at 200 dpi is left alone.
  const BitmapSize a0 = render_size(2384, 3370, kOcrScale);
  // 2384 × 200 / 72 = 6622.2 and 3370 × 200 / 72 = 9361.1, both below the cap.
  EXPECT_EQ(a0.width, 6622);
  EXPECT_EQ(a0.height, 9361);
  // Nothing to scale: NaN gives 0, and the bitmap is refused later.
  EXPECT_EQ(render_size(595, 842, NAN).width, 0);
}

// An empty page at scale 0.5 must be white in every byte, not transparent black.
TEST(RenderPdfPage, TransparentPageComesOutWhite) {
  auto image = render_pdf_page(one_page(), 0, 0.5f);
  ASSERT_TRUE(image.ok()) << image.error().full();
  for (uint8_t v : image->pixels) ASSERT_EQ(v, 255);
}

// Our render and pdftoppm put the ink of a rotated or shifted page in the
// same place. A filled rectangle, since the two substitute different fonts.
TEST(RenderPdfPage, InkMatchesAnIndependentRenderer) {
  // A 50 × 20 black rectangle at (100, 700) is drawn on a plain page, a page turned 90°, and a
  // page turned 270° with a crop box. pdftoppm at 72 dpi matches our scale 1, so the ink boxes
  // must agree within one pixel.
  for (const char* extra : {"", "/Rotate 90", "/Rotate 270 /CropBox [50 50 500 800]"}) {
    const std::string bytes = one_page("0 0 0 rg 100 700 50 20 re f", "0 0 595 842", extra);
    auto ours = render_pdf_page(bytes, 0, 1.0f);
    ASSERT_TRUE(ours.ok()) << ours.error().full();
    const auto theirs = testing::pdftoppm_page(bytes, 0, 72);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(ours->width, theirs->width) << extra;
    EXPECT_EQ(ours->height, theirs->height) << extra;
    const auto a = testing::ink_box(*ours), b = testing::ink_box(*theirs);
    ASSERT_TRUE(a && b) << extra;
    EXPECT_NEAR(static_cast<double>(a->x0), static_cast<double>(b->x0), 1) << extra;
    EXPECT_NEAR(static_cast<double>(a->y0), static_cast<double>(b->y0), 1) << extra;
    EXPECT_NEAR(static_cast<double>(a->x1), static_cast<double>(b->x1), 1) << extra;
    EXPECT_NEAR(static_cast<double>(a->y1), static_cast<double>(b->y1), 1) << extra;
  }
}

// A text widget with a value and no /AP appearance stream must still show its value inside its
// rectangle.
TEST(RenderPdfPage, FormFieldWithoutAppearanceShowsItsValue) {
  PdfBuilder b;
  const int font = b.helvetica();
  // Objects are numbered in order: the page's content stream, the page, then
  // the widget it lists.
  const int page = b.page("", font, "0 0 595 842", "/Annots [" + PdfBuilder::ref(font + 3) + "]");
  const int widget = b.add(
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (WWWWWW) "
      "/Rect [100 600 400 640] /F 4 /P " +
      PdfBuilder::ref(page) + " /DA (/Helv 24 Tf 0 g) >>");
  // Catalog 1 and pages 2 come first, so Helvetica is 3, the content stream 4, the page 5 and the
  // widget 6 = font + 3, the number the page's /Annots already named.
  ASSERT_EQ(widget, font + 3);
  // The form's default resources name Helvetica /Helv, the font the widget's /DA string asks for.
  b.catalog_extra("/AcroForm << /Fields [" + PdfBuilder::ref(widget) +
                  "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv " + PdfBuilder::ref(font) +
                  " >> >> >>");
  auto image = render_pdf_page(b.bytes(), 0, 1.0f);
  ASSERT_TRUE(image.ok()) << image.error().full();
  const auto ink = testing::ink_box(*image);
  ASSERT_TRUE(ink);
  // Inside the field's rectangle: x 100-400, y 842-640 .. 842-600.
  EXPECT_GE(ink->x0, 100u);
  EXPECT_LE(ink->x1, 400u);
  EXPECT_GE(ink->y0, 202u);
  EXPECT_LE(ink->y1, 242u);
}

TEST(RenderPdfPage, Failures) {
  const std::string encrypted = testing::read_file(OSTREL_TEST_DATA "/encrypted.pdf");
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t index;
    const char* error;
  };
  // The page index is reported from one without wrapping: 1 << 31 gives 2147483649, and the page
  // count is added.
  const std::vector<Case> cases = {
      {"page after the last", one_page(), 1, "没有第 2 页：共 1 页"},
      {"far past the end", one_page(), 1u << 31, "没有第 2147483649 页：共 1 页"},
      {"encrypted", encrypted, 0,
       "这个 PDF 加了密：请在 PDF 阅读器里取消密码，或「打印为 PDF」后再试"},
      {"damaged", "%PDF-1.4\ngarbage", 0,
       "PDF 文件打不开，可能已损坏：请用 PDF 阅读器「另存为」或「打印为 PDF」后再试"},
  };
  for (const Case& c : cases) {
    auto image = render_pdf_page(c.bytes, c.index, 1.0f);
    ASSERT_FALSE(image.ok()) << c.name;
    EXPECT_EQ(image.error().full(), c.error) << c.name;
  }
  // A NaN scale makes render_size give 0 × 0, and the bitmap step refuses it with a message naming
  // the size.
  EXPECT_EQ(render_pdf_page(one_page(), 0, NAN).error().full(),
            "第 1 页渲染失败：无法创建 0×0 的位图");
}

// A render already under way is stopped by a cancelled job, and it fails with exactly the error
// job_interrupted reports.
TEST(RenderPdfPage, AStoppedJobEndsARenderingUnderWay) {
  // Forty thousand small squares: PDFium asks between them whether to go on.
  std::string squares;
  // 500 squares per row in 80 rows 8 points apart, which gives the renderer many chances to ask
  // whether to continue.
  for (int i = 0; i < 40'000; ++i)
    squares += std::to_string(i % 500) + " " + std::to_string(i / 500 * 8) + " 1 1 re f\n";
  const std::string pdf = one_page(squares);
  // The same page renders fine without a job, so the later failure comes from the cancellation
  // alone.
  auto whole = render_pdf_page(pdf, 0, 1.0f);
  ASSERT_TRUE(whole.ok()) << whole.error().full();

  // The job is cancelled before the scope makes it current, so the render sees the stop from its
  // start.
  auto job = std::make_shared<JobControl>();
  job->cancel();
  JobScope scope(job);
  const std::optional<Error> why = job_interrupted();
  ASSERT_TRUE(why.has_value());
  auto stopped = render_pdf_page(pdf, 0, 1.0f);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().full(), why->full());
}

// Pages of 72 and 144 points are 200 and 400 pixels wide at the OCR scale. Asking for one page
// more than exists fails with the page count.
TEST(RenderPagesForOcr, WalksThePagesAndStopsAtTheFirstError) {
  PdfBuilder b;
  b.page("", 0, "0 0 72 72");
  b.page("", 0, "0 0 144 72");
  const std::string bytes = b.bytes();
  auto images = render_pages_for_ocr(bytes, 2);
  ASSERT_TRUE(images.ok()) << images.error().full();
  ASSERT_EQ(images->size(), 2u);
  EXPECT_EQ((*images)[0].width, 200u);
  EXPECT_EQ((*images)[1].width, 400u);

  auto past = render_pages_for_ocr(bytes, 3);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().full(), "没有第 3 页：共 2 页");

  const std::string encrypted = testing::read_file(OSTREL_TEST_DATA "/encrypted.pdf");
  // A walk over an encrypted file: the first page fails, yet `next` still moves on to 1.
  OcrPageWalk walk{PdfSource(encrypted), 0, 3};
  auto first = next_ocr_page_image(walk);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(walk.next, 1u);
  EXPECT_FALSE(render_pages_for_ocr(encrypted, 3).ok());
}

// The finders of seals and codes look only at pages where one can be: a page
// of text and grey straight lines holds none; colour, curves, pictures and
// annotations may.
TEST(RenderPage, PagesThatMayHoldMarks) {
  // Each case's page holds one line of text plus the drawing under test; only colour, curves,
  // pictures, annotations and dense filled shapes should set may_hold_marks.
  const std::string text = testing::text_at(72, 700, "Zhang Wei 13812345678");
  // A 2 x 2 grey picture, drawn over a square of the page.
  const std::string picture_xobject =
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 /Length 4 >>\nstream\n\x10\x80\x80\x10\nendstream";
  struct Case {
    const char* name;
    std::string content;
    bool picture = false;
    std::string extra;
    bool may_hold;
  };
  // A code drawn as black vector squares, 21 x 21 modules, every other one.
  std::string squares = "0 g";
  // A checkerboard of 4-point squares, 21 rows of alternately 11 and 10, forming an 84-point
  // square at (300, 300).
  for (int row = 0; row < 21; ++row) {
    for (int col = row % 2; col < 21; col += 2) {
      squares +=
          " " + std::to_string(300 + 4 * col) + " " + std::to_string(300 + 4 * row) + " 4 4 re";
    }
  }
  squares += " f";
  const std::vector<Case> cases = {
      {"text alone", text, false, "", false},
      {"a code of black squares", text + squares, false, "", true},
      {"black and grey rules of a table",
       text + "0 G 1 w 72 600 m 500 600 l S 0.5 0.5 0.5 RG 72 580 428 40 re S", false, "", false},
      {"text in colour is still text", "0.8 0.1 0.1 rg " + text, false, "", false},
      {"a red square", text + "0.8 0.1 0.1 rg 350 500 80 80 re f", false, "", true},
      {"a black ring of curves",
       text + "0 G 2 w 400 300 m 400 355 355 400 300 400 c 245 400 200 355 200 300 c S", false, "",
       true},
      {"a picture", text + "q 100 0 0 100 72 72 cm /Im1 Do Q", true, "", true},
      {"an annotation", text, false,
       "/Annots [<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /C [1 0 0] >>]", true},
  };
  // Each page is built with raw_page so that a case with a picture can add /Im1 to the page's
  // resources beside the font.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder b;
    const int font = b.helvetica();
    std::string resources = "/Font << /F1 " + PdfBuilder::ref(font) + " >>";
    if (c.picture)
      resources += " /XObject << /Im1 " + PdfBuilder::ref(b.add(picture_xobject)) + " >>";
    const int stream = b.add_stream("", c.content);
    b.raw_page("/MediaBox [0 0 595 842] /Resources << " + resources + " >> /Contents " +
               PdfBuilder::ref(stream) + " " + c.extra);
    const std::string bytes = b.bytes();
    auto page = render_page(PdfSource(bytes), 0, 0.5f);
    ASSERT_TRUE(page.ok()) << page.error().full();
    EXPECT_EQ(page->may_hold_marks, c.may_hold);
  }
}

// One source serves every page of its document, in any order, and says
// which pages do not exist.
TEST(RenderPage, RendersThePagesOfOneOpenDocument) {
  // One PdfSource serves pages out of order (1, 0, 1). Widths at scale 1 equal the sizes in
  // points, and index 2 fails with the page count. A broken source fails instead of giving a page.
  PdfBuilder b;
  b.page("", 0, "0 0 72 72");
  b.page("", 0, "0 0 144 72");
  const std::string bytes = b.bytes();
  const PdfSource source(bytes);
  auto sizes = pdf_page_sizes(source);
  ASSERT_TRUE(sizes.ok()) << sizes.error().full();
  EXPECT_EQ(*sizes, (std::vector<PageSize>{{72.0f, 72.0f}, {144.0f, 72.0f}}));
  for (std::size_t index : {1u, 0u, 1u}) {
    auto page = render_page(source, index, 1.0f);
    ASSERT_TRUE(page.ok()) << page.error().full();
    EXPECT_EQ(page->image.width, index == 0 ? 72u : 144u);
  }
  auto past = render_page(source, 2, 1.0f);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().full(), "没有第 3 页：共 2 页");
  EXPECT_FALSE(render_page(PdfSource("%PDF-1.7 broken"), 0, 1.0f).ok());
}

}  // namespace
}  // namespace ostrel
