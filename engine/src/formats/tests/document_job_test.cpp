// What a document job reads before it asks for a detection engine: a PDF's
// text layer (which a hostile page may keep busy up to the page bound) is
// read with no engine held; the other kinds are read on the engine; a file
// refused while it is read never takes one.
#include "formats/document_job.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/engine.h"
#include "formats/generated_packages.h"
#include "pdf/tests/pdf_builder.h"

namespace ostrel {
namespace {

std::string text_pdf() {
  testing::PdfBuilder pdf;
  const int font = pdf.helvetica();
  pdf.page("BT /F1 12 Tf 72 700 Td (Call Zhang San at 13812345678) Tj ET", font);
  return pdf.bytes();
}

std::string word_file() {
  auto docx = build_docx({Paragraph{"张三的手机是13812345678"}});
  EXPECT_TRUE(docx.ok());
  return docx.ok() ? *docx : std::string();
}

TEST(DocumentJob, APdfIsReadBeforeItsEngineIsLent) {
  Engine engine = new_engine();
  const struct {
    std::string name, bytes;
    std::vector<std::string> steps;  // in the order they happened
    bool found;                      // a phone number among the spans
  } cases[] = {
      {"a.pdf", text_pdf(), {"read", "lent"}, true},
      {"a.docx", word_file(), {"lent", "read"}, true},
      {"a.txt", "电话13812345678", {"lent", "read"}, true},
      // Refused while read: no engine is asked for.
      {"a.pdf", "%PDF-1.7 not a PDF", {"read"}, false},
      {"a.exe", "MZ", {"read"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> steps;
    auto found = find_in_file(
        start_reading(c.name, c.bytes), {},
        [&](const EngineStep& step) {
          steps.push_back("lent");
          return step(engine);
        },
        [&] { steps.push_back("read"); });
    EXPECT_EQ(steps, c.steps) << c.name;
    ASSERT_EQ(found.ok(), c.found) << c.name << ": " << (found.ok() ? "" : found.error().full());
    if (!found.ok()) continue;
    bool phone = false;
    for (const Span& s : found->spans) phone = phone || s.kind == Kind::Phone;
    EXPECT_TRUE(phone) << c.name;
  }
}

// An engine that does not come (the job's client went) ends the job with
// the lender's error, after the PDF was read and before anything else was.
TEST(DocumentJob, NoEngineEndsTheJobWithTheLendersError) {
  for (const std::string name : {"a.pdf", "a.docx"}) {
    int reads = 0;
    auto found = find_in_file(
        start_reading(name, name == "a.pdf" ? text_pdf() : word_file()), {},
        [](const EngineStep&) -> Result<void> { return error_from_message("没有引擎"); },
        [&] { ++reads; });
    ASSERT_FALSE(found.ok()) << name;
    EXPECT_EQ(found.error().plain(), "没有引擎") << name;
    EXPECT_EQ(reads, name == "a.pdf" ? 1 : 0) << name;
  }
}

}  // namespace
}  // namespace ostrel
