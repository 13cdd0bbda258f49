// The masked, restored and generated packages as their users meet them:
// opened by LibreOffice and converted to PDF, the text read by pdftotext.
// Skipped under the sanitizers (soffice is slow there and not ours to
// check) and where either program is missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "detect/detect.h"
#include "detect/link_spans.h"
#include "fixture_files.h"
#include "formats/find.h"
#include "formats/generated_packages.h"
#include "formats/load.h"
#include "formats/masking.h"
#include "formats/number_cell_spans.h"
#include "formats/ooxml_reader.h"
#include "formats/writer.h"
#include "libreoffice_run.h"
#include "object_fixture.h"
#include "text/unicode.h"
#include "workbook_fixture.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// pdftotext puts spaces where Chinese and Latin text meet ("[ 人名 1]").
std::string without_spaces(std::string text) {
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
  return text;
}

std::string pdf_text(const fs::path& pdf) {
  const fs::path txt = fs::path(pdf).replace_extension(".txt");
  const std::string command = "pdftotext -enc UTF-8 '" + pdf.string() + "' '" + txt.string() + "'";
  if (std::system(command.c_str()) != 0) return "<pdftotext failed>";
  std::ifstream in(txt, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return without_spaces(s.str());
}

TEST(LibreOffice, OpensMaskedRestoredAndGeneratedPackages) {
  if (testing::sanitized_build()) GTEST_SKIP() << "release build only";
  if (!testing::have_program("soffice") || !testing::have_program("pdftotext")) {
    GTEST_SKIP() << "soffice or pdftotext missing";
  }
  const fs::path dir = fs::temp_directory_path() / ("ostrel-lo-" + std::to_string(::getpid()));
  fs::create_directories(dir / "out");

  struct Copy {
    std::string stem;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  std::vector<Copy> copies;
  // The 97-2003 files come out as packages of the newer format. The
  // presentation is committed compressed; it is inflated beside the copies,
  // in a folder soffice is not asked to convert.
  const std::string data = OSTREL_TEST_DATA;
  fs::create_directories(dir / "src");
  write_bytes(dir / "src" / "deck.ppt", testing::read_gzip_fixture(data + "/legacy/slides.ppt.gz"));
  for (const std::string& path : {data + "/contract.docx", data + "/roster.xlsx",
                                  data + "/slides.pptx", data + "/legacy/report.doc",
                                  data + "/legacy/book.xls", (dir / "src" / "deck.ppt").string()}) {
    const std::string name = fs::path(path).filename().string();
    auto doc = load_document(path, nullptr, {});
    ASSERT_TRUE(doc.ok()) << doc.error().full();
    Engine engine = new_engine();
    auto spans = detect(engine, doc->text, false);
    ASSERT_TRUE(spans.ok());
    Mapping mapping;
    auto masked =
        mask_document(*doc, *spans, detect_link_spans(doc->package().link_texts), mapping);
    ASSERT_TRUE(masked.ok()) << masked.error().full();
    const std::string ext = doc->ext ? "." + std::string(default_extension(doc->kind))
                                     : fs::path(name).extension().string();
    const std::string stem = fs::path(name).stem().string();
    write_bytes(dir / (stem + "_masked" + ext), masked->bytes);
    auto reread = load_document((dir / (stem + "_masked" + ext)).string(), nullptr, {});
    ASSERT_TRUE(reread.ok());
    auto restored = restore_document(*reread, mapping);
    ASSERT_TRUE(restored.ok());
    write_bytes(dir / (stem + "_restored" + ext), restored->bytes);

    Copy m{stem + "_masked", {}, {}};
    Copy r{stem + "_restored", {}, {}};
    for (const auto& [placeholder, original] : mapping.entries) {
      // Long originals only: short ones ("手机") also sit inside labels.
      if (original.size() < 9) continue;
      m.present.push_back(placeholder);
      m.absent.push_back(original);
      r.present.push_back(original);
    }
    if (name == "roster.xlsx") {
      // Its phones are number cells and come back as numbers, which its
      // narrow column prints in exponent form, as the original does.
      r.present.clear();
    }
    if (name == "book.xls") {
      // Its long notes run past the printed page, and the hidden sheet is
      // not printed: the cells that stay in view speak for the copy.
      m.present = {"编号A1", "Div0"};
      r.present = {"编号A1", "2024-01-01", "Div0"};
    }
    copies.push_back(m);
    copies.push_back(r);
  }
  {
    // A table whose header cells are masked: its column names follow them.
    auto doc = testing::read_package(FileKind::Excel, testing::table_workbook(true));
    ASSERT_TRUE(doc.ok()) << doc.error().full();
    Engine engine = new_engine();
    auto spans = detect(engine, doc->text, false);
    ASSERT_TRUE(spans.ok());
    drop_spans_in_number_tails(doc->package().number_cells, *spans);
    for (const char* name : {"张三", "李四"}) {
      const std::size_t byte = doc->text.find(name);
      const std::size_t start = count_chars(std::string_view(doc->text).substr(0, byte));
      spans->push_back({start, start + 2, Kind::Person, Source::User});
    }
    std::stable_sort(spans->begin(), spans->end(),
                     [](const Span& a, const Span& b) { return a.start < b.start; });
    Mapping mapping;
    auto masked =
        mask_document(*doc, *spans, detect_link_spans(doc->package().link_texts), mapping);
    ASSERT_TRUE(masked.ok()) << masked.error().full();
    write_bytes(dir / "duty_masked.xlsx", masked->bytes);
    auto reread = read_ooxml(FileKind::Excel, masked->bytes);
    ASSERT_TRUE(reread.ok());
    auto restored = restore_document(*reread, mapping);
    ASSERT_TRUE(restored.ok());
    write_bytes(dir / "duty_restored.xlsx", restored->bytes);
    copies.push_back({"duty_masked", {"日期", "[人名1]", "[人名2]"}, {"张三", "李四", "lisi"}});
    copies.push_back({"duty_restored", {"日期", "张三", "李四"}, {"[人名1]"}});
  }
  {
    // An embedded workbook shown by an EMF picture of it: the blank picture
    // the masked copy has instead keeps the document opening.
    auto workbook = build_xlsx({{"表一", {{SheetText{"王建国"}, SheetNumber{42}}}}});
    ASSERT_TRUE(workbook.ok());
    auto doc = testing::load_package(
        FileKind::Word, testing::word_with_object(*workbook, testing::emf_with_text(u"王建国")));
    ASSERT_TRUE(doc.ok()) << doc.error().full();
    Mapping mapping;
    auto masked = mask_document(*doc, {}, detect_link_spans(doc->package().link_texts), mapping);
    ASSERT_TRUE(masked.ok()) << masked.error().full();
    write_bytes(dir / "object_masked.docx", masked->bytes);
    copies.push_back({"object_masked", {"嵌入的表格如下", "正文到此结束"}, {}});
  }
  auto docx = build_docx({Paragraph{"生成的文档"}, Table{{{"甲", "乙"}}}});
  auto pptx = build_pptx({{"生成的幻灯片", "第二行"}});
  auto xlsx = build_xlsx({{"表一", {{SheetText{"生成的表格"}, SheetNumber{42}}}}});
  ASSERT_TRUE(docx.ok() && pptx.ok() && xlsx.ok());
  // Each under its own stem: one PDF per input name.
  write_bytes(dir / "generated_word.docx", *docx);
  write_bytes(dir / "generated_slides.pptx", *pptx);
  write_bytes(dir / "generated_sheet.xlsx", *xlsx);
  copies.push_back({"generated_word", {"生成的文档", "甲", "乙"}, {}});
  copies.push_back({"generated_slides", {"生成的幻灯片", "第二行"}, {}});
  copies.push_back({"generated_sheet", {"生成的表格", "42"}, {}});

  std::string command = "cd '" + dir.string() + "' && " + testing::soffice_command(dir) +
                        " --convert-to pdf --outdir out";
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) command += " '" + entry.path().filename().string() + "'";
  }
  command += " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);

  // soffice exits 0 even when a file did not load: each PDF must exist.
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const fs::path pdf = dir / "out" / entry.path().filename().replace_extension(".pdf");
    EXPECT_TRUE(fs::exists(pdf)) << pdf;
  }
  for (const Copy& copy : copies) {
    const std::string text = pdf_text(dir / "out" / (copy.stem + ".pdf"));
    for (const auto& s : copy.present) {
      EXPECT_NE(text.find(without_spaces(s)), std::string::npos) << copy.stem << ": " << s;
    }
    for (const auto& s : copy.absent) {
      EXPECT_EQ(text.find(without_spaces(s)), std::string::npos) << copy.stem << ": " << s;
    }
  }
  fs::remove_all(dir);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A workbook whose formulas copy identity numbers, card numbers and
// amounts, kept as text and as numbers, shows the same values after
// masking and restoring as before: LibreOffice's CSV of the restored copy
// is the original's (a text copy given back as a number would print as
// 1.10101199003071E+017).
TEST(LibreOffice, ARestoredWorkbookShowsWhatTheOriginalShows) {
  if (testing::sanitized_build()) GTEST_SKIP() << "release build only";
  if (!testing::have_program("soffice")) GTEST_SKIP() << "soffice missing";
  const fs::path dir = fs::temp_directory_path() / ("ostrel-lo-csv-" + std::to_string(::getpid()));
  fs::create_directories(dir / "out");
  const std::string path = std::string(OSTREL_TEST_DATA) + "/copies.xlsx";
  auto doc = load_document(path, nullptr, {});
  ASSERT_TRUE(doc.ok()) << doc.error().full();
  Engine engine = new_engine();
  auto found = find_in_document(engine, *doc);
  ASSERT_TRUE(found.ok()) << found.error().full();
  Mapping mapping;
  auto masked = mask_document(*doc, found->spans, found->link_spans, mapping);
  ASSERT_TRUE(masked.ok()) << masked.error().full();
  auto reread = read_ooxml(FileKind::Excel, masked->bytes);
  ASSERT_TRUE(reread.ok());
  auto restored = restore_document(*reread, mapping);
  ASSERT_TRUE(restored.ok());
  write_bytes(dir / "original.xlsx", testing::read_fixture(path));
  write_bytes(dir / "masked.xlsx", masked->bytes);
  write_bytes(dir / "restored.xlsx", restored->bytes);
  const std::string command = "cd '" + dir.string() + "' && " + testing::soffice_command(dir) +
                              // Commas, double quotes, UTF-8, from the first line.
                              " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' "
                              "--outdir out original.xlsx masked.xlsx "
                              "restored.xlsx >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string original = read_text(dir / "out" / "original.csv");
  ASSERT_NE(original.find("110101199003071233"), std::string::npos) << original;
  EXPECT_EQ(read_text(dir / "out" / "restored.csv"), original);
  const std::string hidden = read_text(dir / "out" / "masked.csv");
  EXPECT_NE(hidden.find("[身份证"), std::string::npos) << hidden;
  EXPECT_EQ(hidden.find("110101199003071233"), std::string::npos) << hidden;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ostrel
