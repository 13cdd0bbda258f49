/*
 * Tests read_xls on BIFF8 workbooks built in memory with the legacy_builder helpers. xls_stream
 * lays out global records and one substream per sheet, xls_file wraps the stream in a compound
 * file, and read_xls returns the sheets or an error. cell_text and grid flatten each sheet into
 * tagged strings so a whole sheet can be compared in one expectation. The tests cover cell record
 * kinds, shared strings split across records, date formatting, which sheets are kept, and the
 * error messages for bad files and exceeded limits.
 */
#include "formats/xls_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "legacy_builder.h"

namespace ostrel {
namespace {

using namespace legacy_test;

// A cell as text: "" empty, "n:42" number, "t:abc" text.
std::string cell_text(const SheetCell& c) {
  // Text gets the tag t:, numbers are printed through plain_number with the tag n:, and any other
  // alternative, such as an empty cell, gives "".
  if (const auto* t = std::get_if<SheetText>(&c)) return "t:" + t->text;
  if (const auto* n = std::get_if<SheetNumber>(&c)) return "n:" + plain_number(n->value);
  return "";
}
// Each row keeps the length it was read with, so a row that ends early stays short and an empty
// row becomes an empty vector.
std::vector<std::vector<std::string>> grid(const Sheet& s) {
  std::vector<std::vector<std::string>> out;
  for (const auto& row : s.rows) {
    out.emplace_back();
    for (const SheetCell& c : row) out.back().push_back(cell_text(c));
  }
  return out;
}

// Builds a workbook stream from the sheet specs and extra global records, wraps it in a compound
// file and reads it with the given limits.
Result<std::vector<Sheet>> read(const std::vector<XlsSheetSpec>& sheets,
                                std::string_view globals = {}, const XlsLimits& limits = {}) {
  return read_xls(xls_file(xls_stream(sheets, globals)), limits);
}

// Success maps to "(no error)", so a failed error expectation prints a readable value instead of
// calling error() on a success.
std::string error_of(const Result<std::vector<Sheet>>& r) {
  return r ? std::string("(no error)") : r.error().plain();
}

// Covers the cell records NUMBER, LABEL, BOOLERR, MULRK, RK, RSTRING, formulas with number,
// string, boolean and error results, and MULBLANK and BLANK, which add no row.
TEST(XlsReader, CellKindsAndPositions) {
  // Only the row and first column of the head are kept. MULRK then lists an xf and an RK value per
  // cell and ends with the last column, 3. In an RK value bit 1 marks an integer in the upper bits
  // and bit 0 divides by 100, so (1234 << 2) | 3 reads as 12.34.
  std::string mulrk = cell_head(3, 2, 0).substr(0, 4);
  put16(mulrk, 0);
  put32(mulrk, (7u << 2) | 2);  // integer 7
  put16(mulrk, 0);
  put32(mulrk, (1234u << 2) | 3);  // 12.34
  put16(mulrk, 3);
  // A MULBLANK on row 9 with twelve xf fields and last column 11; blank cells add nothing, so the
  // grid has no row 9.
  std::string mulblank = cell_head(9, 0, 0).substr(0, 4);
  for (int i = 0; i < 12; ++i) put16(mulblank, 0);
  put16(mulblank, 11);
  std::string rk = cell_head(4, 2, 0);
  put32(rk, 0x3FF00000);  // 1.0 as the high bits of a double
  // An RSTRING at row 4, column 3; only its characters reach the cell.
  std::string rstring =
      biff(0x00D6, cell_head(4, 3, 0) + xl_string("富文本") + std::string(6, '\0'));
  // The STRING record right after the string-result formula at row 5, column 3 supplies that
  // formula's text.
  std::string string_result = xl_string("公式文字");
  const std::string cells = xls_number(2, 2, 42) + xls_label(2, 3, "张三") +
                            xls_boolerr(2, 4, 0, false) + xls_boolerr(2, 5, 0x07, true) +
                            biff(0x00BD, mulrk) + biff(0x027E, rk) + rstring +
                            xls_formula_number(5, 2, 2.5) + xls_formula_special(5, 3, 0, 0) +
                            biff(0x0207, string_result) + xls_formula_special(5, 4, 1, 1) +
                            xls_formula_special(5, 5, 2, 0x2A) + biff(0x00BE, mulblank) +
                            biff(0x0201, cell_head(20, 20, 0));
  auto r = read({{"数据", cells}});
  ASSERT_TRUE(r) << r.error().full();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].name, "数据");
  // The first cell is C3: two empty rows, two empty cells before each row,
  // and each row ends at its last cell.
  using Row = std::vector<std::string>;
  // In row 2, boolean false shows as FALSE and error code 0x07 as Div0. In row 5, a true result
  // shows as TRUE and error 0x2A as NA.
  EXPECT_EQ(grid((*r)[0]), (std::vector<Row>{{},
                                             {},
                                             {"", "", "n:42", "t:张三", "t:FALSE", "t:Div0"},
                                             {"", "", "n:7", "n:12.34"},
                                             {"", "", "n:1", "t:富文本"},
                                             {"", "", "n:2.5", "t:公式文字", "t:TRUE", "t:NA"}}));
}

TEST(XlsReader, SharedStringsAcrossContinues) {
  std::vector<std::string> items;
  for (int i = 0; i < 300; ++i)
    items.push_back(i % 2 ? "item " + std::to_string(i) : "条目" + std::to_string(i));
  // Both long strings exceed one record body, so they must be joined across CONTINUE records.
  items.push_back(std::string(3000, 'x'));
  items.push_back("张" + std::string(5000, 'y'));  // 16-bit characters across cuts
  std::string cells;
  // Cell i, at row i and column 0, names string i.
  for (uint16_t i = 0; i < items.size(); ++i) cells += xls_label_sst(i, 0, i);
  cells += xls_label_sst(400, 0, 99999);  // an index past the table is no cell
  // 8224 is the largest BIFF8 record body, so the table splits only where it must; 37 forces cuts
  // inside most strings.
  for (std::size_t max_body : {8224u, 37u}) {
    auto r = read({{"S", cells}}, xls_sst(items, max_body));
    ASSERT_TRUE(r) << r.error().full();
    const Sheet& s = (*r)[0];
    // The cell at row 400 with index 99999 produces nothing, so the sheet has one row per string.
    ASSERT_EQ(s.rows.size(), items.size()) << max_body;
    for (std::size_t i = 0; i < items.size(); ++i) {
      ASSERT_EQ(cell_text(s.rows[i][0]), "t:" + items[i]) << max_body << " " << i;
    }
  }
  // Rich runs and phonetic data are skipped, also across a cut.
  std::string body;
  // Total and unique counts, both 2, then the first string: 3 characters, flags 0x0C for rich runs
  // and phonetic data, one run and 4 phonetic bytes.
  put32(body, 2);
  put32(body, 2);
  put16(body, 3);
  body.push_back(0x0C);
  put16(body, 1);
  put32(body, 4);
  body += "ab";
  // The continuation's own flag byte of 0 makes "c" read as 8-bit. The eight R bytes are the
  // 4-byte run plus the 4 phonetic bytes, and the second string, ok, follows with length 2 and
  // flags 0.
  std::string rest = "c";
  rest.insert(0, 1, '\0');  // the flag byte of the continuation
  rest += std::string(8, 'R');
  put16(rest, 2);
  rest.push_back(0);
  rest += "ok";
  // 0x00FC is SST and 0x003C is CONTINUE; the two cells name strings 0 and 1.
  auto r = read({{"S", xls_label_sst(0, 0, 0) + xls_label_sst(1, 0, 1)}},
                biff(0x00FC, body) + biff(0x003C, rest));
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(cell_text((*r)[0].rows[0][0]), "t:abc");
  EXPECT_EQ(cell_text((*r)[0].rows[1][0]), "t:ok");
}

TEST(XlsReader, DatesByFormat) {
  std::string format;
  // The FORMAT records (0x041E) bind 200 to a date pattern and 201 to a pattern whose date letters
  // are all quoted, bracketed or escaped. XF records 0 to 4 point at formats 0, 14, 200, 201 and
  // 22. The last argument of xls_number is the XF index.
  put16(format, 200);
  format += xl_string("yyyy/mm/dd");
  std::string not_date;
  put16(not_date, 201);
  not_date += xl_string("\"dd\"0.00[Red]_m");
  const std::string globals = xls_xf(0) + xls_xf(14) + xls_xf(200) + xls_xf(201) + xls_xf(22) +
                              biff(0x041E, format) + biff(0x041E, not_date);
  // Under XF 1, a fraction of .5 gives noon, and a fraction just under 1 rounds to 24:00:00 on the
  // same day instead of rolling to the next. 1e7 is past the largest serial that serial_date_text
  // accepts, so it stays a number.
  const std::pair<double, std::string> serials[] = {
      {45292, "t:2024-01-01"},
      {45292.5, "t:2024-01-01 12:00:00"},
      {45292.99999999, "t:2024-01-01 24:00:00"},
      {0, "t:1899-12-30"},
      {-1, "t:1899-12-29"},
      {1e7, "n:10000000"},
  };
  std::string cells;
  uint16_t row = 0;
  for (const auto& [v, text] : serials) cells += xls_number(row++, 0, v, 1);
  // Rows 6 to 9: XF 2 and XF 4 give dates, XF 3 stays a number, and a formula result under XF 1 is
  // formatted like a plain number.
  cells += xls_number(6, 0, 45292, 2) + xls_number(7, 0, 45292, 3) + xls_number(8, 0, 45292.25, 4) +
           xls_formula_number(9, 0, 45292, 1);
  // An RK integer under XF 1 is formatted as a date too.
  std::string rk = cell_head(10, 0, 1);
  put32(rk, (45292u << 2) | 2);
  cells += biff(0x027E, rk);
  auto r = read({{"S", cells}}, globals);
  ASSERT_TRUE(r) << r.error().full();
  const auto& rows = (*r)[0].rows;
  for (std::size_t i = 0; i < std::size(serials); ++i)
    EXPECT_EQ(cell_text(rows[i][0]), serials[i].second);
  EXPECT_EQ(cell_text(rows[6][0]), "t:2024-01-01");  // custom format with date codes
  EXPECT_EQ(cell_text(rows[7][0]), "n:45292");       // codes only inside quotes and brackets
  EXPECT_EQ(cell_text(rows[8][0]), "t:2024-01-01 06:00:00");
  EXPECT_EQ(cell_text(rows[9][0]), "t:2024-01-01");
  EXPECT_EQ(cell_text(rows[10][0]), "t:2024-01-01");

  // A 1904 workbook: serials are reported in the 1900 system.
  std::string mode;
  // Record 0x0022 with value 1 selects the 1904 system; 43830 plus the 1462-day gap between the
  // systems is 45292, the same serial used above.
  put16(mode, 1);
  r = read({{"S", xls_number(0, 0, 43830, 1)}}, biff(0x0022, mode) + globals);
  ASSERT_TRUE(r);
  EXPECT_EQ(cell_text((*r)[0].rows[0][0]), "t:2024-01-01");

  // No text comes back for NaN, for infinity, or for serials outside years 1 to 9999; each bound
  // is checked just inside and just outside.
  EXPECT_FALSE(serial_date_text(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(serial_date_text(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(serial_date_text(2958466));  // 10000-01-01
  EXPECT_EQ(serial_date_text(2958465.5), "9999-12-31 12:00:00");
  EXPECT_FALSE(serial_date_text(-693594));  // year 0
  EXPECT_EQ(serial_date_text(-693593), "0001-01-01");
}

// A third spec field of 2 drops the sheet named chart, while a fourth field of 1 still lets hidden
// be read. A sheet holding only a BLANK is listed with no rows, and a workbook with no sheets
// reads as an empty success.
TEST(XlsReader, SheetsHiddenChartsAndEmpty) {
  auto r = read({{"shown", xls_number(0, 0, 1)},
                 {"hidden", xls_number(0, 0, 2), 0, 1},
                 {"chart", xls_number(0, 0, 3), 2},
                 {"empty", biff(0x0201, cell_head(5, 5, 0))}});
  ASSERT_TRUE(r) << r.error().full();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[1].name, "hidden");
  EXPECT_EQ(cell_text((*r)[1].rows[0][0]), "n:2");
  EXPECT_EQ((*r)[2].name, "empty");
  EXPECT_TRUE((*r)[2].rows.empty());
  r = read({});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
}

TEST(XlsReader, OpenErrors) {
  // Each message has the same prefix and then names the cause. A FILEPASS record (0x002F) means a
  // password. A Book stream means Excel 95 or older. An EncryptedPackage stream alone lacks
  // Workbook. A zip signature is not a compound file. A stream holding only a cell record is not a
  // workbook.
  EXPECT_EQ(error_of(read({{"S", ""}}, biff(0x002F, std::string(6, '\0')))),
            "Excel 97-2003 文件读取失败：文件设置了打开密码，请先在 Excel 里取消密码");
  EXPECT_EQ(
      error_of(read_xls(build_compound_file({{"Book", xls_stream({})}}))),
      "Excel 97-2003 文件读取失败：文件版本太旧（Excel 95 或更早），请先另存为 Excel 97-2003 格式");
  EXPECT_EQ(error_of(read_xls(build_compound_file({{"EncryptedPackage", "x"}}))),
            "Excel 97-2003 文件读取失败：文件里缺少 Workbook");
  EXPECT_EQ(error_of(read_xls("PK\x03\x04")),
            "Excel 97-2003 文件读取失败：不是 Office 97-2003 文件");
  EXPECT_EQ(error_of(read_xls(xls_file(xls_number(0, 0, 1)))),
            "Excel 97-2003 文件读取失败：不是有效的 Excel 97-2003 工作簿");
  // 10 001 empty sheets exceed the sheet cap, while 10 000 still read.
  std::vector<XlsSheetSpec> many(10'001, XlsSheetSpec{"s", ""});
  EXPECT_EQ(error_of(read(many)), "Excel 97-2003 文件读取失败：工作表超过 10000 个");
  many.resize(10'000);
  EXPECT_TRUE(read(many));
}

TEST(XlsReader, SheetErrors) {
  // Two sheets on the same substream, and one pointing into the globals.
  std::string stream = xls_stream({{"A", xls_number(0, 0, 1)}, {"B", xls_number(0, 0, 2)}});
  // 0x0085 is BOUNDSHEET, stored little-endian; four bytes past the type field comes the sheet's
  // stream offset, which the lines below rewrite.
  const std::size_t first = stream.find(std::string("\x85\x00", 2));
  const std::size_t second = stream.find(std::string("\x85\x00", 2), first + 1);
  std::string same = stream;
  // B gets A's offset, so both name one substream, and B is the sheet reported.
  set32(same, second + 4, get32(same, first + 4));
  EXPECT_EQ(error_of(read_xls(xls_file(same))), "工作表 B 读取失败：工作表的数据和别的工作表重叠");
  std::string into_globals = stream;
  // Offset 0 points at the start of the globals.
  set32(into_globals, first + 4, 0);
  EXPECT_EQ(error_of(read_xls(xls_file(into_globals))),
            "工作表 A 读取失败：工作表的数据和别的工作表重叠");
  // A sheet whose EOF is gone reads on through the next one's substream,
  // which is then not read a second time.
  std::string runs_on = xls_stream({{"A", xls_number(0, 0, 1)}, {"B", xls_number(0, 0, 2)}});
  // Searches from A's substream for the EOF record, which has type 0x000A and an empty body.
  const std::size_t a_eof =
      runs_on.find(std::string("\x0A\x00\x00\x00", 4), get32(runs_on, first + 4));
  runs_on[a_eof] = 0x01;  // no longer EOF: the sheet runs into B
  EXPECT_EQ(error_of(read_xls(xls_file(runs_on))),
            "工作表 B 读取失败：工作表的数据和别的工作表重叠");
  std::string outside = stream;
  // An offset far past the end of the stream finds no data.
  set32(outside, first + 4, 0x7FFFFFFF);
  EXPECT_EQ(error_of(read_xls(xls_file(outside))), "工作表 A 读取失败：找不到工作表的数据");

  // The padded area of the whole workbook is capped before it is held.
  EXPECT_EQ(error_of(read({{"角", xls_number(0, 0, 1) + xls_number(65535, 255, 2)}})),
            "工作表 角 读取失败：单元格太多（整个文件最多 5000000 个）");
  // One long shared string named by many cells.
  std::string many_refs;
  // All 2000 cells name string 0. At 1000 bytes each that is 2 000 000 bytes against the 1 000 000
  // cap, while 400 bytes each gives 800 000 and fits.
  for (uint16_t r = 0; r < 2000; ++r) many_refs += xls_label_sst(r, 0, 0);
  const XlsLimits text_cap{.max_text_bytes = 1'000'000};
  EXPECT_EQ(error_of(read({{"长", many_refs}}, xls_sst({std::string(1000, 'x')}), text_cap)),
            "工作表 长 读取失败：单元格里的文字太多");
  EXPECT_TRUE(read({{"长", many_refs}}, xls_sst({std::string(400, 'x')}), text_cap));

  // With a cap of 10 cells for the whole file, sheets a and b fit together; adding c pushes the
  // total past 10, and the error names c.
  const XlsLimits small{.max_sheets = 10, .max_cells = 10};
  EXPECT_TRUE(read({{"a", xls_number(1, 1, 1)}, {"b", xls_number(1, 2, 1)}}, {}, small));
  EXPECT_EQ(
      error_of(
          read({{"a", xls_number(1, 1, 1)}, {"b", xls_number(2, 2, 1)}, {"c", xls_number(0, 7, 1)}},
               {}, small)),
      "工作表 c 读取失败：单元格太多（整个文件最多 10 个）");
}

}  // namespace
}  // namespace ostrel
