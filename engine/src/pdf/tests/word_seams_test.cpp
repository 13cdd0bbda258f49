// Where a PDF page shows two words or one that its text would otherwise
// tell wrongly: a letter and the subscript after it (m_Knuth of a TeX
// manual), and a name or link broken at a line end. Read as mask-file
// reads a file, through PDFium and through the built-in extractor; a value
// found once is then masked in every place of the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_fixtures.h"
#include "core/kinds.h"
#include "detect/detect.h"
#include "formats/load.h"
#include "formats/pdf_image_branch.h"
#include "models/ner_model.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

using testing::PdfBuilder;

PdfImageHooks builtin_road() {
  PdfImageHooks hooks = default_pdf_image_hooks();
  hooks.pdfium_ready = []() -> std::optional<std::string> { return "PDFium is switched off"; };
  return hooks;
}

// The PDF read as mask-file reads it, through PDFium or the built-in
// extractor.
Result<Document> read_pdf(const std::string& pdf, bool pdfium) {
  return load_pdf_or_image(FileKind::Pdf, "pdf", pdf, nullptr, {},
                           pdfium ? default_pdf_image_hooks() : builtin_road());
}

// A page with /F1 the Chinese font (UCS-2 codes) and /F2 Helvetica.
std::string two_font_page(const std::string& content) {
  PdfBuilder b;
  const int song = b.song();
  const int helvetica = b.helvetica();
  const int stream = b.add_stream("", content);
  b.raw_page("/MediaBox [0 0 595 842] /Resources << /Font << /F1 " + PdfBuilder::ref(song) +
             " /F2 " + PdfBuilder::ref(helvetica) + " >> >> /Contents " + PdfBuilder::ref(stream));
  return b.bytes();
}

std::string chinese_at(double x, double y, const std::u32string& text) {
  return "BT /F1 12 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td <" +
         testing::utf16_hex(text) + "> Tj ET\n";
}

// The shipped NER model finds Latin names as a user's server does.
Engine& ner_engine() {
  static Engine engine = [] {
    auto model = load_ner_model(std::string(OSTREL_MODELS_DIR) + "/ner", true);
    EXPECT_TRUE(model.ok()) << model.error().full();
    return new_engine(model.ok() ? std::move(*model) : nullptr);
  }();
  return engine;
}

// Whether every place of `value` in the document's text lies inside a
// finding of `kind`, and how many places there are.
std::size_t all_found(Engine& engine, const std::string& text, const std::u32string& value,
                      Kind kind) {
  auto spans = detect(engine, text, false);
  EXPECT_TRUE(spans.ok());
  if (!spans.ok()) return 0;
  const std::u32string chars = chars_from_utf8(text);
  std::size_t places = 0;
  for (std::size_t at = chars.find(value); at != std::u32string::npos;
       at = chars.find(value, at + 1)) {
    ++places;
    bool inside = false;
    for (const Span& s : *spans)
      inside |= s.kind == kind && s.start <= at && s.end >= at + value.size();
    EXPECT_TRUE(inside) << "at " << at << " in\n" << text;
  }
  return places;
}

TEST(PdfWordSeams, ASubscriptOrSuperscriptIsAWordOfItsOwn) {
  // The author is named in Chinese text; the formula below names him again
  // in a subscript, shifted off the line by the text rise or by a new text
  // matrix, as TeX writes it.
  const std::string author = chinese_at(72, 760, U"本书作者 Donald Knuth 是斯坦福大学的教授。");
  struct Case {
    const char* name;
    std::string line;
    std::string want;
  } cases[] = {
      {"subscript by rise",
       "BT /F2 12 Tf 72 730 Td (The mass m) Tj /F2 8 Tf -3 Ts (Knuth) Tj 0 Ts /F2 12 Tf "
       "( grows) Tj ET\n",
       "The mass m Knuth grows"},
      {"subscript by matrix",
       "BT /F2 12 Tf 1 0 0 1 72 730 Tm (The mass m) Tj ET BT /F2 8 Tf 1 0 0 1 "
       "138.2 727 Tm (Knuth) Tj ET BT /F2 12 Tf 1 0 0 1 165 730 Tm (grows) Tj ET\n",
       "m Knuth"},
      {"superscript", "BT /F2 12 Tf 72 730 Td (energy e) Tj /F2 8 Tf 4 Ts (Knuth) Tj ET\n",
       "energy e Knuth"},
  };
  Engine& engine = ner_engine();
  for (const Case& c : cases) {
    const std::string pdf = two_font_page(author + c.line);
    for (const bool pdfium : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (pdfium ? ", PDFium" : ", built-in"));
      auto doc = read_pdf(pdf, pdfium);
      ASSERT_TRUE(doc.ok()) << doc.error().full();
      EXPECT_NE(doc->text.find(c.want), std::string::npos) << doc->text;
      EXPECT_EQ(all_found(engine, doc->text, U"Knuth", Kind::Person), 2u);
    }
  }
  // Small capitals stand on one baseline: one word.
  const std::string small_caps = two_font_page(
      author + "BT /F2 12 Tf 72 730 Td (by K) Tj /F2 9 Tf (NUTH) Tj /F2 12 Tf ( himself) Tj ET\n");
  for (const bool pdfium : {true, false}) {
    auto doc = read_pdf(small_caps, pdfium);
    ASSERT_TRUE(doc.ok()) << doc.error().full();
    EXPECT_NE(doc->text.find("by KNUTH himself"), std::string::npos) << doc->text;
  }
}

// A paragraph of a manual whose first line begins like a field label
// ("…CTAN：") and breaks 重庆大学 after 重庆; the next line runs on below
// it. Masked in every other place, the organisation is masked here too.
TEST(PdfWordSeams, AnOrganisationBrokenAtTheRightMarginIsOneWord) {
  const std::vector<std::u32string> lines = {
      U"本模板的最新稳定版本都发布在CTAN：重庆",    // 21 glyphs of 12 pt
      U"大学镜像站也有一份，重庆大学的同学可以直",  // as wide
      U"接从校内下载使用。",
  };
  std::string content;
  for (std::size_t i = 0; i < lines.size(); ++i)
    content += chinese_at(72, 760 - 16.0 * static_cast<double>(i), lines[i]);
  const std::string pdf = two_font_page(content);
  Engine engine = new_engine();
  for (const bool pdfium : {true, false}) {
    SCOPED_TRACE(pdfium ? "PDFium" : "built-in");
    auto doc = read_pdf(pdf, pdfium);
    ASSERT_TRUE(doc.ok()) << doc.error().full();
    EXPECT_NE(doc->text.find("CTAN：重庆大学镜像站"), std::string::npos) << doc->text;
    EXPECT_EQ(all_found(engine, doc->text, U"重庆大学", Kind::Org), 2u);
  }

  // The same lines as a table's first column, with a cell beside each:
  // rows, not a paragraph, and a label on the next line keeps its break.
  std::string table;
  for (std::size_t i = 0; i < 2; ++i) {
    table += chinese_at(72, 760 - 16.0 * static_cast<double>(i), lines[i]);
    table += chinese_at(400, 760 - 16.0 * static_cast<double>(i), U"备注");
  }
  table += chinese_at(72, 700, U"本模板的最新稳定版本都发布在CTAN：重庆");
  table += chinese_at(72, 684, U"大学：重庆市沙坪坝区沙正街174号");
  for (const bool pdfium : {true, false}) {
    SCOPED_TRACE(pdfium ? "PDFium" : "built-in");
    auto rows = read_pdf(two_font_page(table), pdfium);
    ASSERT_TRUE(rows.ok()) << rows.error().full();
    EXPECT_NE(rows->text.find("备注\n大学镜像站"), std::string::npos) << rows->text;
    EXPECT_NE(rows->text.find("CTAN：重庆\n大学：重庆市"), std::string::npos) << rows->text;
  }
}

// A link broken after its scheme, as a manual's narrow column breaks it.
TEST(PdfWordSeams, AnFtpLinkBrokenAfterItsSchemeIsFound) {
  const std::string pdf =
      two_font_page(chinese_at(72, 760, U"TeX Live 的安装文件可以从以下地址获得：ftp:") +
                    chinese_at(72, 744, U"//tug.org/texlive/ 或者它的各个镜像站点。"));
  Engine engine = new_engine();
  for (const bool pdfium : {true, false}) {
    SCOPED_TRACE(pdfium ? "PDFium" : "built-in");
    auto doc = read_pdf(pdf, pdfium);
    ASSERT_TRUE(doc.ok()) << doc.error().full();
    auto spans = detect(engine, doc->text, false);
    ASSERT_TRUE(spans.ok());
    const std::u32string chars = chars_from_utf8(doc->text);
    std::vector<std::string> urls;
    for (const Span& s : *spans) {
      if (s.kind == Kind::Url)
        urls.push_back(utf8_from_chars(chars.substr(s.start, s.end - s.start)));
    }
    EXPECT_EQ(urls, std::vector<std::string>{"ftp:\n//tug.org/texlive/"}) << doc->text;
  }
}

}  // namespace
}  // namespace ostrel
