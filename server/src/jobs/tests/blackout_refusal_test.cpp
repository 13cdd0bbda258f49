// A document without pages to paint is refused before the export: a PDF
// read as text (PDFium could not be bound) for what it lacks, every other
// kind as one that has no pages.
#include "jobs/blackout_refusal.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "document/document_pages.h"
#include "pdf/pdf_text.h"

namespace ostrel {
namespace {

constexpr std::string_view kOtherKinds = "只有 PDF、扫描件和图片可以导出涂黑版";

TEST(BlackoutRefusal, APdfReadAsTextIsNotRefusedAsAnotherKind) {
  Document pdf;
  pdf.kind = FileKind::Pdf;
  pdf.text = "张伟";
  EXPECT_FALSE(has_pages(pdf));
  const std::string refusal = blackout_refusal(pdf).plain();
  EXPECT_NE(refusal, kOtherKinds);
  if (auto bound = pdfium_available(); !bound.ok()) {
    EXPECT_EQ(refusal, bound.error().plain());
  }
}

// Without PDFium the client learns that it is missing, never where the
// server looked for it: the binding never unbinds, so this runs in a fresh
// copy of the test program.
void refuse_without_pdfium() {
  ::setenv("OSTREL_PDFIUM", "/nonexistent/veskor-install/pdfium", 1);
  Document pdf;
  pdf.kind = FileKind::Pdf;
  pdf.text = "张伟";
  const std::string refusal = blackout_refusal(pdf).full();
  if (refusal != "PDF 组件没有加载成功（libpdfium.so 打不开），请重新安装Veskor") {
    std::fprintf(stderr, "refusal: %s\n", refusal.c_str());
    std::_Exit(1);
  }
  // The operator's start line names the folder.
  const auto why = pdfium_ready();
  if (!why || why->find("/nonexistent/veskor-install/pdfium") == std::string::npos) std::_Exit(2);
  std::_Exit(0);
}

TEST(BlackoutRefusal, AClientIsNeverToldAServerPath) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(refuse_without_pdfium(), ::testing::ExitedWithCode(0), "");
}

TEST(BlackoutRefusal, OtherKindsHaveNoPages) {
  for (FileKind kind : {FileKind::Word, FileKind::Excel, FileKind::Text}) {
    Document doc;
    doc.kind = kind;
    doc.text = "张伟";
    EXPECT_EQ(blackout_refusal(doc).plain(), kOtherKinds);
  }
}

}  // namespace
}  // namespace ostrel
