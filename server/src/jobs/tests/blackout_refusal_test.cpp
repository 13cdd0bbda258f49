// A document without pages to paint is refused before the export: a PDF
// read as text (PDFium could not be bound) for what it lacks, every other
// kind as one that has no pages.
#include "jobs/blackout_refusal.h"

#include <gtest/gtest.h>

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
  if (auto why = pdfium_ready()) {
    EXPECT_EQ(refusal, *why);
  }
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
