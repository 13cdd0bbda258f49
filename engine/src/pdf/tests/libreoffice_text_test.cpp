// The text of LibreOffice-made PDF files on both roads (PDFium and the
// built-in extractor), read as mask-file reads it, and what detection finds
// in it: table rows stay rows, and the gaps LibreOffice leaves where Chinese
// meets digits or Latin letters do not become spaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/kinds.h"
#include "detect/detect.h"
#include "formats/load.h"
#include "formats/pdf_image_branch.h"
#include "libreoffice_pdfs.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

PdfImageHooks road(bool pdfium) {
  PdfImageHooks hooks = default_pdf_image_hooks();
  if (!pdfium) hooks.pdfium_ready = []() -> std::optional<std::string> { return "off"; };
  return hooks;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The texts of spans of `kind`.
std::vector<std::string> found(const std::string& text, Kind kind) {
  Engine engine = new_engine();
  auto spans = detect(engine, text, false);
  EXPECT_TRUE(spans.ok());
  std::vector<std::string> out;
  if (!spans.ok()) return out;
  const std::u32string chars = chars_from_utf8(text);
  for (const Span& s : *spans) {
    if (s.kind == kind) out.push_back(utf8_from_chars(chars.substr(s.start, s.end - s.start)));
  }
  return out;
}

bool any_holds(const std::vector<std::string>& values, const std::string& part) {
  for (const std::string& v : values) {
    if (v.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(LibreOfficePdf, TableRowsKeepTheirLines) {
  OSTREL_LIBREOFFICE_PDF(pdf, "contacts");
  for (const bool pdfium : {true, false}) {
    SCOPED_TRACE(pdfium ? "PDFium" : "built-in");
    auto doc = load_pdf_or_image(FileKind::Pdf, "pdf", pdf, nullptr, {}, road(pdfium));
    ASSERT_TRUE(doc.ok()) << doc.error().full();
    const std::vector<std::string> lines = lines_of(doc->text);
    // Each row is a line of its own, cells apart; the title before the
    // table keeps its break, and the prose after it is one paragraph again.
    std::vector<std::string> rows;
    for (const std::string& line : lines) {
      std::string squeezed;
      for (char c : line) {
        if (c != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed += c;
      }
      rows.push_back(squeezed);
    }
    std::vector<std::string> want = {"客户联系表", "姓名 电话 邮箱 QQ"};
    for (const testing::ContactRow& r : testing::contact_rows()) {
      want.push_back(std::string(r.name) + " " + r.phone + " " + r.mail + " " + r.qq);
    }
    ASSERT_GE(rows.size(), want.size() + 1) << doc->text;
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(rows[i], want[i]) << doc->text;
    EXPECT_NE(rows[want.size()].find("通知行政部更新相关记录"), std::string::npos) << doc->text;

    const auto phones = found(doc->text, Kind::Phone);
    const auto mails = found(doc->text, Kind::Email);
    for (const testing::ContactRow& r : testing::contact_rows()) {
      EXPECT_TRUE(any_holds(phones, r.phone)) << r.phone;
      EXPECT_TRUE(std::find(mails.begin(), mails.end(), r.mail) != mails.end()) << r.mail;
    }
  }
}

TEST(LibreOfficePdf, NoSpaceWhereChineseMeetsDigits) {
  OSTREL_LIBREOFFICE_PDF(pdf, "judgment");
  for (const bool pdfium : {true, false}) {
    SCOPED_TRACE(pdfium ? "PDFium" : "built-in");
    auto doc = load_pdf_or_image(FileKind::Pdf, "pdf", pdf, nullptr, {}, road(pdfium));
    ASSERT_TRUE(doc.ok()) << doc.error().full();
    const std::string& text = doc->text;
    for (const char* want : {"（2023）京0105民初12345号", "中山路168号", "电话010-62345678",
                             "世纪大道88号", "人民币50000元", "年利率4.35%", "合同编号HT20230056",
                             // Spaces typed between them stay.
                             "见第 3 条"}) {
      EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
    }
    EXPECT_TRUE(any_holds(found(text, Kind::CaseNo), "京0105民初12345号")) << text;
    const auto addresses = found(text, Kind::Address);
    EXPECT_TRUE(any_holds(addresses, "中山路168号")) << text;
    EXPECT_TRUE(any_holds(addresses, "世纪大道88号")) << text;
    EXPECT_TRUE(any_holds(found(text, Kind::Landline), "010-62345678")) << text;
  }
}

}  // namespace
}  // namespace ostrel
