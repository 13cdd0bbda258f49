// The PDF library through helper processes (the built ostrel-render), as a
// server reads and renders files: the same text, boxes, sizes and pixels as
// in this process; a file that crashes the library, a page past the page
// bound and a stopped job each end in their own error naming the page; and
// no helper means a refusal, never the library run here instead.
#include "helpers/pdf_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/job_control.h"
#include "pdf/pdf_library.h"
#include "pdf/pdf_render.h"
#include "pdf/pdf_text.h"
#include "pdf/pdfium.h"
#include "pdf/tests/hostile_fixtures.h"
#include "pdf/tests/pdf_builder.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// Three pages, one of them rotated, in Helvetica and in a Chinese font.
std::string mixed_pdf() {
  testing::PdfBuilder pdf;
  const int helvetica = pdf.helvetica();
  const int song = pdf.song();
  pdf.page(testing::text_at(72, 720, "Zhang San, phone 13812345678"), helvetica);
  pdf.page(testing::hex_text_at(72, 700, "5F204E09624B673A") +
               testing::hex_text_at(72, 680, "00310033003800310032"),
           song, "0 0 595 842", "/Rotate 90");
  pdf.page(testing::text_at(40, 100, "mail zhangsan@example.com"), helvetica, "0 0 300 200");
  return pdf.bytes();
}

void use_helpers(const std::string& program = pdf_helper_program(),
                 std::chrono::milliseconds page_timeout = 30s) {
  PdfHelperSettings settings;
  settings.program = program;
  settings.max_helpers = 4;
  settings.page_timeout = page_timeout;
  use_pdf_helpers(settings);
}

class PdfHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (pdfium_ready()) GTEST_SKIP() << "PDFium is not available";
    use_helpers();
  }
};

TEST_F(PdfHelpersTest, ReadsAndRendersWhatThisProcessWould) {
  const std::string bytes = mixed_pdf();
  const PdfSource source(bytes);
  const uint64_t opened = pdfium::Document::opened_count();
  auto there = extract_pdf_text(source, ContentLimits{});
  auto here = extract_pdf_text_here(PdfSource(bytes), ContentLimits{});
  ASSERT_TRUE(there.ok()) << there.error().full();
  ASSERT_TRUE(here.ok()) << here.error().full();
  EXPECT_EQ(there->text, here->text);
  EXPECT_EQ(there->chars, here->chars);
  EXPECT_EQ(there->pages, here->pages);
  EXPECT_EQ(there->thin_but_whole, here->thin_but_whole);

  auto sizes = pdf_page_sizes(source);
  ASSERT_TRUE(sizes.ok()) << sizes.error().full();
  EXPECT_EQ(*sizes, here->pages);
  for (std::size_t page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    auto rendered = render_page(source, page, 0.5f);
    auto local = render_page_here(PdfSource(bytes), page, 0.5f);
    ASSERT_TRUE(rendered.ok()) << rendered.error().full();
    ASSERT_TRUE(local.ok()) << local.error().full();
    EXPECT_EQ(rendered->image.width, local->image.width);
    EXPECT_EQ(rendered->image.height, local->image.height);
    EXPECT_TRUE(rendered->image.pixels == local->image.pixels);
    EXPECT_EQ(rendered->may_hold_marks, local->may_hold_marks);
  }
  auto past = render_page(source, 3, 1.0f);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().plain(), "没有第 4 页：共 3 页");
  // The library ran in this process for the comparisons alone, each
  // opening a document of its own.
  EXPECT_EQ(pdfium::Document::opened_count(), opened + 4);
}

// Each failure names its page; the helper that failed is gone and the next
// request is served by another.
TEST_F(PdfHelpersTest, ACrashAStuckPageAndAStopEachEndOnlyTheirJob) {
  struct Case {
    const char* what;
    std::string pdf;
    bool text;  // the text road, else the page images
    std::chrono::milliseconds bound;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"nested functions, text", testing::nested_stitching_pdf(100'000, 2), true, 30s,
       "处理第 3 页时 PDF 组件出错退出"},
      {"nested functions, page", testing::nested_stitching_pdf(100'000), false, 30s,
       "处理第 1 页时 PDF 组件出错退出"},
      {"self-masking form", testing::self_masking_form_pdf(), false, 1s,
       "第 1 页在 1 秒内没有处理完"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use_helpers(pdf_helper_program(), c.bound);
    const PdfSource source(c.pdf);
    const auto started = std::chrono::steady_clock::now();
    Result<void> outcome;
    if (c.text) {
      auto text = extract_pdf_text(source, ContentLimits{});
      if (!text.ok()) outcome = text.error();
    } else {
      auto page = render_page(source, 0, 1.0f);
      if (!page.ok()) outcome = page.error();
    }
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().plain().rfind(c.error, 0), 0u) << outcome.error().plain();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_EQ(pdf_helpers_busy(), 0u);
    // The next file gets the usual bound: a fresh helper on a loaded
    // machine may well take longer than a second for its first page.
    use_helpers(pdf_helper_program(), 30s);
    auto next = extract_pdf_text(PdfSource(mixed_pdf()), ContentLimits{});
    EXPECT_TRUE(next.ok()) << "the next file after it: " << next.error().full();
  }

  // A job whose time runs out while its page is stuck ends with the job's
  // own error, long before the page bound.
  auto job = std::make_shared<JobControl>();
  job->set_time_budget(std::chrono::seconds(2));
  use_helpers(pdf_helper_program(), 60s);
  {
    JobScope scope(job);
    auto page = render_page(PdfSource(testing::self_masking_form_pdf()), 0, 1.0f);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().plain().rfind("处理超时：一项工作最多运行 2 秒", 0), 0u)
        << page.error().plain();
  }
  EXPECT_EQ(pdf_helpers_busy(), 0u);
}

TEST_F(PdfHelpersTest, WithoutAHelperPdfWorkIsRefusedNotDoneHere) {
  use_helpers("/nonexistent/ostrel-render");
  const uint64_t opened = pdfium::Document::opened_count();
  auto text = extract_pdf_text(PdfSource(mixed_pdf()), ContentLimits{});
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().plain(), "PDF 处理进程启动不了，暂时无法处理 PDF 文件，请联系管理员");
  auto page = render_page(PdfSource(mixed_pdf()), 0, 1.0f);
  ASSERT_FALSE(page.ok());
  EXPECT_EQ(page.error().plain(), text.error().plain());
  EXPECT_FALSE(check_pdf_helpers().ok());
  EXPECT_EQ(pdfium::Document::opened_count(), opened);
  use_helpers();
}

}  // namespace
}  // namespace ostrel
