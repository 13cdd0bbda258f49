// Pages whose content inflates without bound, and files of too many pages,
// are refused before PDFium parses them, and by the built-in extractor on
// the document it has loaded.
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
#include "pdf/pdf_text.h"
#include "pdf/tests/pdf_builder.h"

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
  EXPECT_TRUE(export_blackout_pdf(1.0f, pdf, {}, nullptr).ok());
  auto cancelled = std::make_shared<JobControl>();
  cancelled->cancel();
  auto late = std::make_shared<JobControl>();
  late->set_time_budget(std::chrono::seconds(0));
  for (const auto& job : {cancelled, late}) {
    JobScope scope(job);
    auto out = export_blackout_pdf(1.0f, pdf, {}, nullptr);
    ASSERT_FALSE(out.ok());
    EXPECT_TRUE(out.error().is_limit());
  }
}

}  // namespace
}  // namespace ostrel
