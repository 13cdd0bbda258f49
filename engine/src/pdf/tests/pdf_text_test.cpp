/*
 * Tests extract_pdf_text. Its text must carry exactly one CharBox per character. Boxes are in
 * top-left page units and are compared with the ink pdftoppm draws. Further cases cover spaces
 * around dashes, Chinese text through a UCS-2 CMap, characters beyond the BMP, and the two error
 * messages. has_text_layer's threshold is also tested, along with pdfium::Page's own placement
 * matrix against the library's, and collect_page_sizes on turned and shifted pages.
 */
#include "pdf/pdf_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ink.h"
#include "pdf/pdf_render.h"
#include "pdf_builder.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

using testing::PdfBuilder;

// The full messages for an encrypted file and for one that cannot be opened; every open failure in
// FilesThatDoNotOpen ends in one of the two.
constexpr const char* kEncrypted =
    "这个 PDF 加了密：请在 PDF 阅读器里取消密码，或「打印为 PDF」后再试";
constexpr const char* kDamaged =
    "PDF 文件打不开，可能已损坏：请用 PDF 阅读器「另存为」或「打印为 PDF」后再试";

// A failure is recorded, and an empty PdfText is returned so the test can go on.
PdfText extract(const std::string& bytes) {
  auto pdf = extract_pdf_text(bytes);
  EXPECT_TRUE(pdf.ok()) << pdf.error().full();
  return pdf.ok() ? *pdf : PdfText{};
}

// Checks the invariant every user of positions relies on.
void expect_one_box_per_char(const PdfText& pdf) {
  ASSERT_EQ(pdf.chars.size(), count_chars(pdf.text));
  for (const CharBox& b : pdf.chars) {
    EXPECT_LE(b.x0, b.x1);
    EXPECT_LE(b.y0, b.y1);
    if (!b.has_box) {
      EXPECT_EQ(b, CharBox{});
    }
  }
}

// Each page's text ends with a line break, so the empty second page adds only "\n". Indices 23 and
// 24 are the break after "Second line" and the page separator.
TEST(ExtractPdfText, TwoHelveticaPagesTheSecondEmpty) {
  PdfBuilder b;
  const int font = b.helvetica();
  b.page(testing::text_at(72, 800, "Hello World") + testing::text_at(72, 700, "Second line"), font);
  b.page("", font);
  const PdfText pdf = extract(b.bytes());

  EXPECT_EQ(pdf.text, "Hello World\nSecond line\n\n");
  expect_one_box_per_char(pdf);
  ASSERT_EQ(pdf.pages.size(), 2u);
  EXPECT_EQ(pdf.pages[1], (PageSize{595.0f, 842.0f}));

  // "H" sits near the top: 842 - 800 = 42 pt from the top at its baseline.
  const CharBox& h = pdf.chars[0];
  EXPECT_EQ(h.has_box, 1u);
  EXPECT_EQ(h.page, 0u);
  EXPECT_NEAR(h.x0, 72, 1);
  EXPECT_GT(h.y0, 25);
  EXPECT_LT(h.y0, 42);
  // y grows downwards, and the box bottom sits near the baseline: 842 − 800 = 42 points from the
  // top.
  EXPECT_NEAR(h.y1, 42, 4);
  // The space, the line break PDFium generates from CR LF and the page
  // separator carry no box.
  for (std::size_t i : {5u, 11u, 23u, 24u}) EXPECT_EQ(pdf.chars[i].has_box, 0u) << i;
  EXPECT_EQ(pdf.chars[12].has_box, 1u);
  // "S" of the second line: its baseline at 700 is 842 − 700 = 142 points from the top.
  EXPECT_NEAR(pdf.chars[12].y1, 142, 4);
}

// A narrow gap beside the dash of a number is set, not typed: it gives no
// space, so "010-62345678" stays whole. A wide one, or one the writer typed,
// stays a space.
TEST(ExtractPdfText, NoSpaceInANarrowGapBesideADash) {
  const struct {
    const char* content;
    const char* text;
  } cases[] = {
      {"BT /F1 12 Tf 72 700 Td [(Tel 010-) -300 (62345678)] TJ ET\n", "Tel 010-62345678"},
      {"BT /F1 12 Tf 72 700 Td [(Tel 010) -300 (-62345678)] TJ ET\n", "Tel 010-62345678"},
      {"BT /F1 12 Tf 72 700 Td [(Tel 010-) -900 (62345678)] TJ ET\n", "Tel 010- 62345678"},
      {"BT /F1 12 Tf 72 700 Td (Tel 010- 62345678) Tj ET\n", "Tel 010- 62345678"},
  };
  for (const auto& c : cases) {
    PdfBuilder b;
    b.page(c.content, b.helvetica());
    EXPECT_EQ(extract(b.bytes()).text, c.text) << c.content;
  }
}

// Each code point is written as four hex digits for the UniGB-UCS2-H encoding, so every character
// here must be in the BMP. All characters get boxes, and the first box ends before the second
// starts, give or take 0.5.
TEST(ExtractPdfText, ChineseThroughTheUcs2CMap) {
  PdfBuilder b;
  const std::u32string text = U"甲方张三电话13812345678";
  std::string hex;
  for (char32_t c : text) {
    char unit[8];
    std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(c));
    hex += unit;
  }
  b.page(testing::hex_text_at(72, 700, hex), b.song());
  const PdfText pdf = extract(b.bytes());
  EXPECT_EQ(pdf.text, utf8_from_chars(text));
  expect_one_box_per_char(pdf);
  for (const CharBox& box : pdf.chars) EXPECT_EQ(box.has_box, 1u);
  EXPECT_TRUE(pdf.chars[0].x1 < pdf.chars[1].x0 + 0.5f);
}

// The box of every boxed character must cover the ink that an independent
// renderer draws for it, however the page is rotated or shifted.
TEST(ExtractPdfText, BoxesFollowRotationAndBoxOrigin) {
  struct Case {
    const char* name;
    std::string media_box;
    std::string extra;
    double x, y;
  };
  const std::vector<Case> cases = {
      {"plain", "0 0 595 842", "", 72, 720},
      {"rotate 90", "0 0 595 842", "/Rotate 90", 72, 720},
      {"rotate 180", "0 0 595 842", "/Rotate 180", 300, 100},
      {"rotate 270", "0 0 595 842", "/Rotate 270", 72, 720},
      {"media box from 100,100", "100 100 695 942", "", 172, 820},
      {"rotated and shifted", "100 100 695 942", "/Rotate 90", 172, 820},
      {"crop box", "0 0 595 842", "/CropBox [50 50 500 800]", 72, 720},
  };
  for (const Case& c : cases) {
    PdfBuilder b;
    b.page(testing::text_at(c.x, c.y, "X", 24), b.helvetica(), c.media_box, c.extra);
    const std::string bytes = b.bytes();
    const PdfText pdf = extract(bytes);
    ASSERT_EQ(pdf.text, "X") << c.name;
    const CharBox& box = pdf.chars[0];
    ASSERT_EQ(box.has_box, 1u) << c.name;

    const auto page = testing::pdftoppm_page(bytes, 0, 72);
    ASSERT_TRUE(page) << c.name;
    EXPECT_NEAR(pdf.pages[0].first, static_cast<float>(page->width), 1) << c.name;
    const auto ink = testing::ink_box(*page);
    ASSERT_TRUE(ink) << c.name;
    constexpr float kSlack = 1.5f;
    EXPECT_LE(box.x0, ink->x0 + kSlack) << c.name;
    EXPECT_LE(box.y0, ink->y0 + kSlack) << c.name;
    EXPECT_GE(box.x1, ink->x1 - kSlack) << c.name;
    EXPECT_GE(box.y1, ink->y1 - kSlack) << c.name;
    // Loose, but not loose enough to black out a neighbouring line.
    EXPECT_LT(box.x1 - box.x0, 40) << c.name;
    EXPECT_LT(box.y1 - box.y0, 40) << c.name;
  }
}

// Boxes are placed by the library's matrix rebuilt once a page: every
// corner must land on the very unit the library's own call gives, on pages
// turned, shifted and cropped, of sizes off any grid, and on the halves
// where rounding could go either way.
TEST(PdfiumPage, OwnMatrixPlacesBoxesAsTheLibraryDoes) {
  struct Case {
    const char* name;
    std::string media_box;
    std::string extra;
  };
  const std::vector<Case> cases = {
      {"A4 in points", "0 0 595.276 841.89", ""},
      {"whole points", "0 0 595 842", ""},
      {"rotate 90", "0 0 595.276 841.89", "/Rotate 90"},
      {"rotate 180", "0 0 595 842", "/Rotate 180"},
      {"rotate -90", "0 0 595.276 841.89", "/Rotate -90"},
      {"shifted below zero", "-33.3 12.7 400.1 300.9", "/Rotate 90"},
      {"cropped and turned", "100 100 695 942",
       "/CropBox [50.5 120.25 499.75 800.125] /Rotate 270"},
      {"large", "0 0 14400 14400", ""},
  };
  std::mt19937 random(74);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder b;
    b.page("", 0, c.media_box, c.extra);
    const std::string bytes = b.bytes();
    // The lock is held for as long as the document and the page are in use.
    PdfiumLock lock = lock_pdfium();
    ASSERT_TRUE(bind_pdfium(lock).ok());
    auto doc = open_pdf_document(bytes);
    ASSERT_TRUE(doc.ok());
    auto page = pdfium::Page::load(*doc, 0);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->places_by_own_matrix());
    // Half the points on a grid of 1/128 pt, where whole-point pages put
    // them on halves of a unit.
    std::uniform_real_distribution<float> along(-50, 1000);
    std::uniform_int_distribution<int> grid(-50 * 128, 1000 * 128);
    const auto coordinate = [&](int i) {
      return i % 2 ? along(random) : static_cast<float>(grid(random)) / 128;
    };
    for (int i = 0; i < 4000; ++i) {
      const pdfium::Box r{coordinate(i), coordinate(i + 1), coordinate(i), coordinate(i + 1)};
      const auto own = page->to_top_left(r);
      const auto library = page->to_top_left_by_library(r);
      // Both ways must agree on whether a box can be placed before its corners are compared.
      ASSERT_EQ(own.has_value(), library.has_value());
      if (!own) continue;
      ASSERT_EQ(own->left, library->left) << r.left << " " << r.top;
      ASSERT_EQ(own->top, library->top) << r.left << " " << r.top;
      ASSERT_EQ(own->right, library->right) << r.right << " " << r.bottom;
      ASSERT_EQ(own->bottom, library->bottom) << r.right << " " << r.bottom;
    }
  }
}

// The ToUnicode map sends "A" to the surrogate pair of U+20000, "B" to a lone high surrogate and
// "C" to "C". The text comes out as U+20000 then "C", with the lone half dropped, and two boxes.
TEST(ExtractPdfText, CharactersAboveTheBmpKeepOneUnionBox) {
  PdfBuilder b;
  // "A" reads as U+20000 (two UTF-16 halves), "B" as a lone high half.
  const int font = b.helvetica_mapped({{"41", "D840DC00"}, {"42", "D840"}, {"43", "0043"}});
  b.page(testing::text_at(72, 700, "ABC", 24), font);
  const std::string bytes = b.bytes();
  const PdfText pdf = extract(bytes);

  EXPECT_EQ(pdf.text, utf8_from_chars(U"\U00020000C"));
  expect_one_box_per_char(pdf);
  ASSERT_EQ(pdf.chars.size(), 2u);
  ASSERT_EQ(pdf.chars[0].has_box, 1u);

  // The first box must cover the ink of "A" drawn alone, and must end before C's box begins,
  // within a point.
  auto a_only = PdfBuilder();
  a_only.page(testing::text_at(72, 700, "A", 24), a_only.helvetica());
  const auto ink = testing::ink_box(*testing::pdftoppm_page(a_only.bytes(), 0, 72));
  ASSERT_TRUE(ink);
  EXPECT_LE(pdf.chars[0].x0, ink->x0 + 1.5f);
  EXPECT_GE(pdf.chars[0].x1, ink->x1 - 1.5f);
  EXPECT_LE(pdf.chars[0].y0, ink->y0 + 1.5f);
  EXPECT_GE(pdf.chars[0].y1, ink->y1 - 1.5f);
  // The union does not swallow the next glyph.
  EXPECT_LT(pdf.chars[0].x1, pdf.chars[1].x0 + 1);
}

// A document with no pages gives empty text, boxes and sizes, and no text layer.
TEST(ExtractPdfText, NoPagesGiveNothing) {
  PdfBuilder b;
  const PdfText pdf = extract(b.bytes());
  EXPECT_TRUE(pdf.text.empty());
  EXPECT_TRUE(pdf.chars.empty());
  EXPECT_TRUE(pdf.pages.empty());
  EXPECT_FALSE(has_text_layer(pdf));
}

TEST(ExtractPdfText, FilesThatDoNotOpen) {
  PdfBuilder b;
  b.page(testing::text_at(72, 700, "Hello"), b.helvetica());
  const std::string good = b.bytes();
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  // Truncated, foreign, empty and header-only input all give the damaged-file message; only the
  // password-protected file gives the encrypted one.
  const std::vector<Case> cases = {
      {"user password", testing::read_file(OSTREL_TEST_DATA "/encrypted.pdf"), kEncrypted},
      {"truncated", good.substr(0, good.size() / 2), kDamaged},
      {"not a PDF", "hello, world", kDamaged},
      {"empty", "", kDamaged},
      {"header only", "%PDF-1.7\n", kDamaged},
  };
  for (const Case& c : cases) {
    auto pdf = extract_pdf_text(c.bytes);
    ASSERT_FALSE(pdf.ok()) << c.name;
    EXPECT_EQ(pdf.error().full(), c.error) << c.name;
  }
}

// A file printed to PDF by LibreOffice, where the name and phone number must come out as one run.
TEST(ExtractPdfText, ReadsTheLetterPrintedByLibreOffice) {
  const PdfText pdf = extract(testing::read_file(OSTREL_TEST_DATA "/letter.pdf"));
  expect_one_box_per_char(pdf);
  EXPECT_NE(pdf.text.find("John Smith, phone 13812345678"), std::string::npos) << pdf.text;
  EXPECT_TRUE(has_text_layer(pdf));
}

// A text layer needs boxed letters, digits or ideographs numbering at least 200 in all, or at
// least 20 per page. Zero pages count as one. So 199 on one page passes, 199 on ten fails and 38
// on two fails.
TEST(HasTextLayer, CountsBoxedLettersDigitsAndIdeographs) {
  const CharBox boxed{1, 0, 1, 1, 2, 2};
  // `text` repeated `n` times, every character boxed unless `boxless`.
  auto make = [&](std::u32string unit, std::size_t n, std::size_t pages, bool boxless = false) {
    PdfText pdf;
    for (std::size_t i = 0; i < n; ++i) {
      for (char32_t c : unit) {
        append_utf8(pdf.text, c);
        pdf.chars.push_back(boxless ? CharBox{} : boxed);
      }
    }
    pdf.pages.assign(pages, PageSize{595, 842});
    return pdf;
  };
  struct Case {
    const char* name;
    PdfText pdf;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"199 on one page", make(U"甲", 199, 1), true},
      {"199 on ten pages", make(U"甲", 199, 10), false},
      {"200 on ten pages", make(U"甲", 200, 10), true},
      {"200 on a hundred pages", make(U"a", 200, 100), true},
      {"20 per page", make(U"7", 40, 2), true},
      {"19 per page", make(U"Z", 38, 2), false},
      {"white space does not count", make(U" \u3000\t", 300, 1), false},
      {"punctuation does not count", make(U"，。", 300, 1), false},
      {"generated (box-less) characters do not count", make(U"甲", 300, 1, true), false},
      {"no pages count as one", make(U"甲", 20, 0), true},
      {"an empty text", make(U"", 0, 0), false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_text_layer(c.pdf), c.usable) << c.name;

  // A short `chars` list stops the count.
  PdfText cut = make(U"甲", 300, 1);
  cut.chars.resize(19);
  EXPECT_FALSE(has_text_layer(cut));
}

// Sizes are given as the page is shown. The 90° page swaps to 842 × 595, and the box from (50, 50)
// to (350, 250) measures 300 × 200.
TEST(CollectPageSizes, MeasuresEveryPageAsShown) {
  PdfBuilder b;
  b.page("", 0, "0 0 595 842");
  b.page("", 0, "0 0 595 842", "/Rotate 90");
  b.page("", 0, "50 50 350 250");
  const std::string bytes = b.bytes();
  PdfiumLock lock = lock_pdfium();
  ASSERT_TRUE(bind_pdfium(lock).ok());
  auto doc = open_pdf_document(bytes);
  ASSERT_TRUE(doc.ok()) << doc.error().full();
  EXPECT_EQ(collect_page_sizes(*doc), (std::vector<PageSize>{{595, 842}, {842, 595}, {300, 200}}));
}

}  // namespace
}  // namespace ostrel
