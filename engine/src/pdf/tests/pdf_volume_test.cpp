// Pages whose content inflates without bound, pages that draw forms drawing
// forms many times over, page trees deeper than any reader should walk, and
// files of too many pages are refused before PDFium parses them, and by the
// built-in extractor on the document it has loaded.
#include "pdf/pdf_volume.h"

#include <gtest/gtest.h>

#include <memory>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <string>

#include "core/job_control.h"
#include "formats/pdf_image_branch.h"
#include "pdf/blackout.h"
#include "pdf/pdf_fallback.h"
#include "pdf/pdf_library.h"
#include "pdf/pdf_text.h"
#include "pdf/tests/pdf_builder.h"
#include "pdf/tests/type3_fixtures.h"
#include "pdf_builtin/scanned_pages.h"

namespace ostrel {
namespace {

// `repeat` copies of `unit`, Deflate-compressed, without holding them all.
std::string deflated(const std::string& unit, std::size_t repeat) {
  Pl_Buffer buffer("buffer");
  Pl_Flate flate("flate", &buffer, Pl_Flate::a_deflate);
  for (std::size_t i = 0; i < repeat; ++i)
    flate.write(reinterpret_cast<const unsigned char*>(unit.data()), unit.size());
  flate.finish();
  auto held = buffer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(held->getBuffer()), held->getSize());
}

// One line of text operators, shown over and over: 40 MiB once inflated.
const std::string kOperators = "BT /F1 12 Tf 72 700 Td (Zhang San 13812345678) Tj ET\n";
constexpr std::size_t kHeavyRepeat = (std::size_t{40} << 20) / 52;

std::string heavy_page_pdf() {
  testing::PdfBuilder pdf;
  const int font = pdf.helvetica();
  pdf.page("BT /F1 12 Tf 72 750 Td (Contract) Tj ET", font);
  const int stream = pdf.add_stream("/Filter /FlateDecode", deflated(kOperators, kHeavyRepeat));
  pdf.raw_page("/MediaBox [0 0 595 842] /Resources << /Font << /F1 " + std::to_string(font) +
               " 0 R >> >> /Contents " + std::to_string(stream) + " 0 R");
  return pdf.bytes();
}

std::string heavy_form_pdf() {
  testing::PdfBuilder pdf;
  const int font = pdf.helvetica();
  const int form = pdf.add_stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources "
      "<< /Font << /F1 " +
          std::to_string(font) + " 0 R >> >> /Filter /FlateDecode",
      deflated(kOperators, kHeavyRepeat));
  const int stream = pdf.add_stream("", "/Fm0 Do");
  pdf.raw_page("/MediaBox [0 0 595 842] /Resources << /XObject << /Fm0 " + std::to_string(form) +
               " 0 R >> >> /Contents " + std::to_string(stream) + " 0 R");
  return pdf.bytes();
}

std::string text_pages_pdf(std::size_t pages) {
  testing::PdfBuilder pdf;
  const int font = pdf.helvetica();
  for (std::size_t i = 0; i < pages; ++i) {
    pdf.page("BT /F1 12 Tf 72 700 Td (Page " + std::to_string(i + 1) + " of the contract) Tj ET",
             font);
  }
  return pdf.bytes();
}

using testing::PdfBuilder;

// A chain of `levels` forms, each drawing the next `fan` times; the last
// shows a line of text. Returns the outermost form's object number.
int fan_out_forms(PdfBuilder& pdf, int levels, int fan) {
  const int font = pdf.helvetica();
  int form = pdf.add_stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << /Font << /F1 " +
          PdfBuilder::ref(font) + " >> >>",
      "BT /F1 12 Tf 72 700 Td (Zhang San 13812345678) Tj ET");
  for (int level = 0; level < levels; ++level) {
    std::string body;
    for (int i = 0; i < fan; ++i) body += "q /X Do Q\n";
    form = pdf.add_stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << /XObject << /X " +
            PdfBuilder::ref(form) + " >> >>",
        body);
  }
  return form;
}

// One page reaching `form` through `how`.
std::string fan_out_pdf(const std::string& how, int levels = 20, int fan = 10) {
  PdfBuilder pdf;
  const int form = fan_out_forms(pdf, levels, fan);
  const std::string xobjects = "/XObject << /X " + PdfBuilder::ref(form) + " >>";
  std::string content = "/X Do";
  std::string resources = xobjects;
  std::string extra;
  if (how == "literal operand") {
    content = "(X) Do";
  } else if (how == "pattern") {
    const int pattern = pdf.add_stream(
        "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
        "/YStep 10 /Resources << " +
            xobjects + " >>",
        "/X Do");
    content = "/Pattern cs /P scn 0 0 595 842 re f";
    resources = "/Pattern << /P " + PdfBuilder::ref(pattern) + " >>";
  } else if (how == "annotation") {
    content = "";
    resources = "";
    extra = "/Annots [<< /Type /Annot /Subtype /Square /Rect [0 0 100 100] /AP << /N " +
            PdfBuilder::ref(form) + " >> >>]";
  } else if (how == "Type 3 glyph") {
    const int glyph = pdf.add_stream("", "1000 0 0 0 1000 1000 d1 /X Do");
    const int font = pdf.add(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
        "0] /CharProcs << /a " +
        PdfBuilder::ref(glyph) +
        " >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000] "
        "/Resources << " +
        xobjects + " >> >>");
    content = "BT /T3 12 Tf 72 700 Td (a) Tj ET";
    resources = "/Font << /T3 " + PdfBuilder::ref(font) + " >>";
  }
  const int stream = pdf.add_stream("", content);
  pdf.raw_page("/MediaBox [0 0 595 842] /Resources << " + resources + " >> /Contents " +
               PdfBuilder::ref(stream) + " " + extra);
  return pdf.bytes();
}

TEST(PdfVolume, FormsDrawnOverAndOverAreCountedEachTimeTheyAreDrawn) {
  // Ten times at each of twenty levels: 10^20 forms for PDFium to parse,
  // from a file of a few kilobytes, whichever way the page reaches them.
  for (const char* how :
       {"page content", "literal operand", "pattern", "annotation", "Type 3 glyph"}) {
    SCOPED_TRACE(how);
    const std::string pdf = fan_out_pdf(how);
    EXPECT_LT(pdf.size(), std::size_t{8} << 10);
    auto checked = check_pdf_volume(pdf);
    ASSERT_FALSE(checked.ok());
    EXPECT_TRUE(checked.error().is_limit());
    EXPECT_TRUE(checked.error().plain().rfind("第 1 页反复绘制嵌套的表单或图案", 0) == 0)
        << checked.error().plain();
    EXPECT_NE(checked.error().plain().find("32 MiB"), std::string::npos);
    auto extracted = extract_pdf_text_fallback(pdf);
    ASSERT_FALSE(extracted.ok());
    EXPECT_EQ(extracted.error().full(), checked.error().full());
    // Whichever reader the loader takes, PDFium or the built-in one.
    auto loaded = load_pdf_or_image(FileKind::Pdf, "pdf", pdf, nullptr, nullptr);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().full(), checked.error().full());
  }
}

TEST(PdfVolume, Type3GlyphsAreCountedEachTimeTheyAreShownAtAnyDepth) {
  // Each glyph shows ten glyphs of the next font: 20 levels run 10^19 glyph
  // procedures from a file of a few kilobytes; 7 levels 1,111,111; 6 levels
  // 111,111. A font shown inside its own glyph draws nothing there.
  const struct {
    const char* how;
    int levels;
    bool refused;
  } cases[] = {
      {"direct", 20, true},
      {"direct", 7, true},
      {"direct", 6, false},
      {"hex", 20, true},
      {"TJ", 20, true},
      {"form", 20, true},
      {"inherited font", 20, true},
      {"restored font", 20, true},
      {"inherited font", 6, false},
      {"form", 6, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.how) + ", " + std::to_string(c.levels) + " levels");
    const std::string pdf = testing::type3_fan_out_pdf(c.levels, 10, c.how);
    EXPECT_LT(pdf.size(), std::size_t{12} << 10);
    auto checked = check_pdf_volume(pdf);
    if (!c.refused) {
      EXPECT_TRUE(checked.ok()) << checked.error().full();
      continue;
    }
    ASSERT_FALSE(checked.ok());
    EXPECT_TRUE(checked.error().is_limit());
    EXPECT_EQ(checked.error().plain(),
              "第 1 页的 Type 3 字形层层嵌套地显示其他字形，展开后要绘制超过 1000000 "
              "个字形，超过了单页的上限，可能是异常文件。请用 PDF 阅读器「打印为 PDF」后再试");
    auto loaded = load_pdf_or_image(FileKind::Pdf, "pdf", pdf, nullptr, nullptr);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().full(), checked.error().full());
  }

  PdfBuilder self;
  // Object numbers are given in order: the font follows its glyph.
  const int glyph = self.add_stream("", "1000 0 0 0 1000 1000 d1 BT /N 1000 Tf (aaaaaaaaaa) Tj ET");
  const int font = self.add(
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /a " +
      PdfBuilder::ref(glyph) +
      " >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [0] "
      "/Resources << /Font << /N " +
      PdfBuilder::ref(glyph + 1) + " >> >> >>");
  ASSERT_EQ(font, glyph + 1);
  const int content = self.add_stream("", "BT /T 12 Tf (aaaa) Tj ET");
  self.raw_page("/MediaBox [0 0 595 842] /Resources << /Font << /T " + PdfBuilder::ref(font) +
                " >> >> /Contents " + PdfBuilder::ref(content));
  EXPECT_TRUE(check_pdf_volume(self.bytes()).ok());
}

TEST(PdfVolume, SixLevelsOfType3GlyphsRender) {
  if (pdfium_ready()) GTEST_SKIP() << "PDFium is not available";
  // The page's one glyph fills a square of 48 points with 100,000 glyphs.
  auto image = render_pdf_page(testing::type3_fan_out_pdf(6, 10, "direct", 48), 0, 0.5f);
  ASSERT_TRUE(image.ok()) << image.error().full();
  const uint8_t* p = image->at(static_cast<std::size_t>(72 * 0.5f + 6),
                               image->height - static_cast<std::size_t>(100 * 0.5f + 6));
  EXPECT_LT(p[0] + p[1] + p[2], 3 * 64);
}

// A page that fills with a tiling pattern (when `choose_pattern`) and then
// draws a form through `levels` forms, each drawing the next `fan` times;
// the last fills `paints` small squares with whatever colour it started
// with. A form starts with its drawer's colours, so each square parses the
// pattern's cell again.
std::string inherited_pattern_pdf(bool choose_pattern, int paints, int levels, int fan) {
  PdfBuilder pdf;
  const int cell = pdf.add_stream(
      "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
      "/YStep 10 /Resources << >>",
      "0 0 5 5 re f");
  std::string squares;
  for (int i = 0; i < paints; ++i) squares += "0 0 1 1 re f\n";
  int form = pdf.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 595 842]", squares);
  for (int level = 0; level < levels; ++level) {
    std::string body;
    for (int i = 0; i < fan; ++i) body += "q /X Do Q\n";
    form = pdf.add_stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << /XObject << /X " +
            PdfBuilder::ref(form) + " >> >>",
        body);
  }
  const int stream = pdf.add_stream("", choose_pattern ? "/Pattern cs /P scn /X Do" : "0 g /X Do");
  pdf.raw_page("/MediaBox [0 0 595 842] /Resources << /Pattern << /P " + PdfBuilder::ref(cell) +
               " >> /XObject << /X " + PdfBuilder::ref(form) + " >> >> /Contents " +
               PdfBuilder::ref(stream));
  return pdf.bytes();
}

TEST(PdfVolume, APatternChosenBeforeAFormIsDrawnIsCountedForEachPaintInsideIt) {
  const struct {
    const char* what;
    bool choose_pattern;
    int paints, levels, fan;
    bool refused;
  } cases[] = {
      // 20,000 cells parsed, some 40 MB.
      {"the form the page draws", true, 20'000, 0, 1, true},
      {"three forms further in", true, 20'000, 3, 1, true},
      {"drawn ten times", true, 2'000, 1, 10, true},
      {"no pattern chosen", false, 20'000, 0, 1, false},
      {"a few hundred cells", true, 200, 1, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pdf = inherited_pattern_pdf(c.choose_pattern, c.paints, c.levels, c.fan);
    auto checked = check_pdf_volume(pdf);
    if (!c.refused) {
      EXPECT_TRUE(checked.ok()) << checked.error().full();
      continue;
    }
    ASSERT_FALSE(checked.ok());
    EXPECT_TRUE(checked.error().is_limit());
    EXPECT_TRUE(checked.error().plain().rfind("第 1 页反复绘制嵌套的表单或图案", 0) == 0)
        << checked.error().plain();
  }
}

TEST(PdfVolume, EachDrawOfATinyFormCountsAsPdfiumBuildsIt) {
  // 111,110 draws of forms of a hundred bytes: 10 MB of content, but PDFium
  // builds a form object for each (550 MB).
  const std::string pdf = fan_out_pdf("page content", 5, 10);
  auto checked = check_pdf_volume(pdf);
  ASSERT_FALSE(checked.ok());
  EXPECT_TRUE(checked.error().plain().rfind("第 1 页反复绘制嵌套的表单或图案", 0) == 0)
      << checked.error().plain();
  // A thousand draws are read.
  EXPECT_TRUE(check_pdf_volume(fan_out_pdf("page content", 3, 10)).ok());
}

TEST(PdfVolume, FormsDrawnOftenButSmallAreRead) {
  // A logo drawn on every row of a table, three levels of forms drawn four
  // times each, and a form that draws itself (PDFium leaves that draw out).
  PdfBuilder pdf;
  const int logo = fan_out_forms(pdf, 0, 0);
  std::string rows;
  for (int i = 0; i < 500; ++i) rows += "q 1 0 0 1 0 " + std::to_string(i) + " cm /L Do Q\n";
  const int rows_stream = pdf.add_stream("", rows);
  pdf.raw_page("/MediaBox [0 0 595 842] /Resources << /XObject << /L " + PdfBuilder::ref(logo) +
               " >> >> /Contents " + PdfBuilder::ref(rows_stream));
  const int nested = fan_out_forms(pdf, 3, 4);
  const int nested_stream = pdf.add_stream("", "/X Do /X Do");
  pdf.raw_page("/MediaBox [0 0 595 842] /Resources << /XObject << /X " + PdfBuilder::ref(nested) +
               " >> >> /Contents " + PdfBuilder::ref(nested_stream));
  const std::string bytes = pdf.bytes();
  EXPECT_TRUE(check_pdf_volume(bytes).ok());
  auto extracted = extract_pdf_text_fallback(bytes);
  EXPECT_TRUE(extracted.ok() || !extracted.error().is_limit()) << extracted.error().full();

  PdfBuilder loop;
  const int font = loop.helvetica();
  // Object numbers are given in order: the form is the next one.
  const int form_number = font + 1;
  const int form = loop.add_stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << /XObject << /Me " +
          PdfBuilder::ref(form_number) + " >> /Font << /F1 " + PdfBuilder::ref(font) + " >> >>",
      "BT /F1 12 Tf 72 700 Td (Zhang San) Tj ET /Me Do /Me Do /Me Do");
  ASSERT_EQ(form, form_number);
  const int loop_stream = loop.add_stream("", "/Me Do /Me Do");
  loop.raw_page("/MediaBox [0 0 595 842] /Resources << /XObject << /Me " + PdfBuilder::ref(form) +
                " >> >> /Contents " + PdfBuilder::ref(loop_stream));
  EXPECT_TRUE(check_pdf_volume(loop.bytes()).ok());
}

// One page under `levels` levels of Pages nodes.
std::string deep_tree_pdf(int levels) {
  PdfBuilder pdf;
  const int font = pdf.helvetica();
  const int content = pdf.add_stream("", "BT /F1 12 Tf 72 700 Td (Zhang San) Tj ET");
  int node =
      pdf.add("<< /Type /Page /MediaBox [0 0 595 842] /Resources << /Font << /F1 " +
              PdfBuilder::ref(font) + " >> >> /Contents " + PdfBuilder::ref(content) + " >>");
  for (int i = 1; i < levels; ++i)
    node = pdf.add("<< /Type /Pages /Kids [" + PdfBuilder::ref(node) + "] /Count 1 >>");
  pdf.add_kid(node);
  return pdf.bytes();
}

TEST(PdfVolume, APageTreeTooDeepToWalkIsRefusedBeforeItIsWalked) {
  // qpdf's walk of the tree recurses once a level: 22,000 levels overflow a
  // thread's stack.
  const std::string deep = deep_tree_pdf(22'000);
  auto checked = check_pdf_volume(deep);
  ASSERT_FALSE(checked.ok());
  EXPECT_TRUE(checked.error().is_limit());
  EXPECT_TRUE(checked.error().plain().rfind("这个 PDF 的页面树嵌套超过 256 层", 0) == 0)
      << checked.error().plain();
  auto extracted = extract_pdf_text_fallback(deep);
  ASSERT_FALSE(extracted.ok());
  EXPECT_EQ(extracted.error().full(), checked.error().full());
  auto scanned = extract_scanned_pages(deep);
  ASSERT_FALSE(scanned.ok());
  EXPECT_EQ(scanned.error().full(), checked.error().full());
  auto loaded = load_pdf_or_image(FileKind::Pdf, "pdf", deep, nullptr, nullptr);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().full(), checked.error().full());

  // A deep tree within the bound is read.
  const std::string within = deep_tree_pdf(200);
  EXPECT_TRUE(check_pdf_volume(within).ok());
  // (Too little text to be taken for anything but a scan, but not refused.)
  auto text = extract_pdf_text_fallback(within);
  EXPECT_TRUE(text.ok() || text.error().is_scanned()) << text.error().full();
}

// One page of text under a Pages node whose kids are `kids` ("P" the page,
// "R" the root, "N" the node itself, "M" a middle node between root and node).
std::string looping_tree_pdf(const std::string& kids, bool through_middle) {
  PdfBuilder pdf;
  const int font = pdf.helvetica();
  const int content = pdf.add_stream(
      "",
      "BT /F1 12 Tf 72 700 Td (Contract: Zhang San, phone 13812345678, mail "
      "zhangsan@example.com) Tj 0 -20 Td (Party B: Li Si of Beijing, phone 13912345678) Tj ET");
  const int page =
      pdf.add("<< /Type /Page /MediaBox [0 0 595 842] /Resources << /Font << /F1 " +
              PdfBuilder::ref(font) + " >> >> /Contents " + PdfBuilder::ref(content) + " >>");
  // Object numbers are given in order: the node is the next one.
  const int node = page + 1;
  std::string list;
  for (char k : kids) list += PdfBuilder::ref(k == 'P' ? page : k == 'R' ? 2 : node) + " ";
  EXPECT_EQ(pdf.add("<< /Type /Pages /Kids [" + list + "] /Count 1 >>"), node);
  pdf.add_kid(through_middle ? node : page);
  return pdf.bytes();
}

TEST(PdfVolume, APageTreeThatLoopsIsReadOrRefusedAsBroken) {
  if (pdfium_ready()) GTEST_SKIP() << "PDFium is not available";
  const struct {
    const char* what;
    std::string pdf;
    bool read;
  } cases[] = {
      {"the node lists itself after the page", looping_tree_pdf("PN", true), true},
      {"the node lists the root before the page", looping_tree_pdf("RP", true), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto loaded = load_pdf_or_image(FileKind::Pdf, "pdf", c.pdf, nullptr, nullptr);
    if (c.read) {
      ASSERT_TRUE(loaded.ok()) << loaded.error().full();
      continue;
    }
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().plain(),
              "这个 PDF 的页面树绕成了圈（文件已损坏），读不出它的全部页面。请用 PDF "
              "阅读器「另存为」或「打印为 PDF」后再试");
  }
}

TEST(PdfVolume, AnInflatingPageIsRefusedFromASmallFile) {
  const struct {
    const char* what;
    std::string pdf;
    const char* page;
  } cases[] = {
      {"content stream", heavy_page_pdf(), "第 2 页"},
      {"form drawn by the page", heavy_form_pdf(), "第 1 页"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_LT(c.pdf.size(), std::size_t{1} << 20);
    auto checked = check_pdf_volume(c.pdf);
    ASSERT_FALSE(checked.ok());
    EXPECT_TRUE(checked.error().is_limit());
    EXPECT_TRUE(checked.error().plain().rfind(c.page, 0) == 0) << checked.error().plain();
    EXPECT_NE(checked.error().plain().find("32 MiB"), std::string::npos);
    auto extracted = extract_pdf_text_fallback(c.pdf);
    ASSERT_FALSE(extracted.ok());
    EXPECT_EQ(extracted.error().full(), checked.error().full());
    EXPECT_TRUE(extracted.error().is_limit());
  }
}

TEST(PdfVolume, TheWholeDocumentHasABoundToo) {
  const std::string pdf = text_pages_pdf(4);
  EXPECT_TRUE(check_pdf_volume(pdf).ok());
  ContentLimits tight;
  tight.page_bytes = 1000;
  tight.document_bytes = 150;
  auto checked = check_pdf_volume(pdf, tight);
  ASSERT_FALSE(checked.ok());
  EXPECT_TRUE(checked.error().is_limit());
  EXPECT_TRUE(checked.error().plain().rfind("这个 PDF 的页面内容", 0) == 0)
      << checked.error().plain();
  auto extracted = extract_pdf_text_fallback(pdf, tight);
  ASSERT_FALSE(extracted.ok());
  EXPECT_EQ(extracted.error().full(), checked.error().full());
}

TEST(PdfVolume, ThePageLimitIsTheJobs) {
  const std::string pdf = text_pages_pdf(5);
  EXPECT_TRUE(check_pdf_volume(pdf).ok());
  auto job = std::make_shared<JobControl>();
  job->set_page_limit(3);
  JobScope scope(job);
  auto checked = check_pdf_volume(pdf);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().plain(), too_many_pages_error(5, 3).plain());
  auto extracted = extract_pdf_text_fallback(pdf);
  ASSERT_FALSE(extracted.ok());
  EXPECT_EQ(extracted.error().plain(), too_many_pages_error(5, 3).plain());
}

TEST(PdfVolume, TheLoaderRefusesBeforeReadingTheText) {
  auto loaded = load_pdf_or_image(FileKind::Pdf, "pdf", heavy_page_pdf(), nullptr, nullptr);
  ASSERT_FALSE(loaded.ok());
  EXPECT_TRUE(loaded.error().is_limit()) << loaded.error().full();
}

// A cancelled job stops the black-out between pages, and a job out of time
// as well.
TEST(PdfVolume, TheBlackOutStopsWhenItsJobDoes) {
  if (pdfium_ready()) GTEST_SKIP() << "PDFium is not available";
  const std::string pdf = text_pages_pdf(3);
  EXPECT_TRUE(export_blackout_pdf(1.0f, PdfSource(std::string(pdf)), {}, nullptr).ok());
  auto cancelled = std::make_shared<JobControl>();
  cancelled->cancel();
  auto late = std::make_shared<JobControl>();
  late->set_time_budget(std::chrono::seconds(0));
  for (const auto& job : {cancelled, late}) {
    JobScope scope(job);
    auto out = export_blackout_pdf(1.0f, PdfSource(std::string(pdf)), {}, nullptr);
    ASSERT_FALSE(out.ok());
    EXPECT_TRUE(out.error().is_limit());
  }
}

}  // namespace
}  // namespace ostrel
