#include "pdf/reflow.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "text/unicode.h"

namespace ostrel {
namespace {

// Ten Han characters: a line of display width 20, long enough to be "full".
const std::string kFull = "甲乙丙丁戊己庚辛壬癸";

TEST(Reflow, EdgeCasesOfBothRoads) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"page numbers dropped", "第 3 页\n第3页 共10页\n- 3 -\n3 / 10\nPage 3\nPage 3 of 10\n正文。",
       "正文。\n"},
      {"lower-case page stays", "page 3", "page 3\n"},
      {"letter-spaced heading", "合 同 编 号", "合同编号\n"},
      {"two spaces become one", "甲 方  乙 方", "甲方 乙方\n"},
      {"space between ASCII letters stays", "合 同 A B 编 号", "合同A B编号\n"},
      {"no Han characters: unchanged", "A B C D", "A B C D\n"},
      {"sentence end keeps the break", kFull + "：\n" + kFull + "\n" + kFull + "。\n" + kFull,
       kFull + "：\n" + kFull + kFull + "。\n" + kFull + "\n"},
      {"list items keep the break",
       kFull + "\n1、" + kFull + "\n（二）" + kFull + "\n第三条" + kFull + "\n● " + kFull +
           "\n附件" + kFull,
       kFull + "\n1、" + kFull + "\n（二）" + kFull + "\n第三条" + kFull + "\n● " + kFull +
           "\n附件" + kFull + "\n"},
      {"field labels keep both breaks", kFull + "\n姓名：张三\n" + kFull,
       kFull + "\n姓名：张三\n" + kFull + "\n"},
      {"Latin seam joins with a space", "abcdefghijkl\nmnopqrstuvwx",
       "abcdefghijkl mnopqrstuvwx\n"},
      {"Han seam joins directly", kFull + "\n" + kFull, kFull + kFull + "\n"},
      {"short line ends its paragraph", kFull + "\n甲乙\n" + kFull,
       kFull + "甲乙\n" + kFull + "\n"},
      {"a single line", "你好", "你好\n"},
      {"empty", "", ""},
      {"page numbers only", "第 1 页\n- 2 -\n", ""},
      {"tabular rows stay apart", "姓名  电话  地址 住所\n" + kFull,
       "姓名  电话  地址 住所\n" + kFull + "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reflow_plain_text(c.in), c.out) << c.name;
    EXPECT_EQ(reflow_pdf_text(c.in).text, c.out) << c.name;
  }
}

TEST(Reflow, TheTwoRoadsCleanLinesApartOnPurpose) {
  // Boxed road: the page-number test sees the raw line and the kept line is
  // trimmed; plain road: the collapsed line, leading white space kept.
  EXPECT_EQ(reflow_pdf_text("  合同").text, "合同\n");
  EXPECT_EQ(reflow_plain_text("  合同"), "  合同\n");
  EXPECT_EQ(reflow_plain_text("a\r\nb"), "a\nb\n");
}

TEST(PlanLineJoins, FullWidthIsTheEightiethPercentileAtLeastTen) {
  const std::vector<std::u32string> short_lines = {U"abc", U"def"};
  // Width 3 against a floor of 10: short, so the break stays.
  EXPECT_EQ(plan_line_joins(short_lines), std::vector<LineJoin>{LineJoin::Break});
  EXPECT_TRUE(plan_line_joins({}).empty());
  EXPECT_EQ(decide_line_joins(U"abcdefghij", U"klm", 10), LineJoin::Space);
  EXPECT_EQ(decide_line_joins(U"abcdefghij", U"甲", 10), LineJoin::Direct);
  EXPECT_EQ(decide_line_joins(U"", U"abc", 0), LineJoin::Break);
}

PdfText boxed_pdf(const std::string& text, std::size_t pages_at_separator = 0) {
  PdfText pdf;
  pdf.text = text;
  // Each line a row of 1 pt characters under the one before.
  std::size_t i = 0, page = 0, column = 0, row = 0;
  for (std::size_t at = 0; at < text.size(); ++i) {
    const char32_t c = decode_utf8(text, at);
    if (c == U'\n') {
      pdf.chars.push_back(CharBox{});
      if (pages_at_separator && i + 1 < count_chars(text) && text[at] == '\n') ++page;
      column = 0;
      ++row;
      continue;
    }
    const float x = static_cast<float>(column++);
    const float y = 10 + 12 * static_cast<float>(row);
    pdf.chars.push_back(is_white_space(c)
                            ? CharBox{}
                            : CharBox{1, static_cast<uint32_t>(page), x, y, x + 1, y + 10});
  }
  pdf.pages.assign(page + 1, PageSize{595, 842});
  return pdf;
}

TEST(BuildPdfDocument, CarriesEveryBoxToItsNewPlace) {
  // Two full Latin lines on page 0, then the separator and a line on page 1:
  // the last line of a page joins the first line of the next.
  const PdfText pdf = boxed_pdf("abcdefghijkl\nmnopqrstuvwx\n\nyzABCDEFGHIJ", 1);
  const PdfText out = build_pdf_document(pdf);
  EXPECT_EQ(out.text, "abcdefghijkl mnopqrstuvwx yzABCDEFGHIJ\n");
  ASSERT_EQ(out.chars.size(), count_chars(out.text));
  EXPECT_EQ(out.pages, pdf.pages);

  const std::u32string chars = chars_from_utf8(out.text);
  const std::u32string source = chars_from_utf8(pdf.text);
  const ReflowResult map = reflow_pdf_text(pdf.text);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == U' ' || chars[i] == U'\n') {
      EXPECT_EQ(out.chars[i], CharBox{}) << i;
      EXPECT_EQ(map.index_map[i], kInsertedChar) << i;
    } else {
      ASSERT_LT(map.index_map[i], source.size());
      EXPECT_EQ(source[map.index_map[i]], chars[i]) << i;
      EXPECT_EQ(out.chars[i], pdf.chars[map.index_map[i]]) << i;
    }
  }
  EXPECT_EQ(out.chars.back(), CharBox{});
  EXPECT_EQ(out.chars[26].page, 1u);  // "y", after the join across pages

  // Collapsed letter spacing keeps the boxes of the letters, not the gaps.
  const PdfText spaced = boxed_pdf("合 同 编 号");
  const PdfText closed = build_pdf_document(spaced);
  EXPECT_EQ(closed.text, "合同编号\n");
  EXPECT_EQ(closed.chars[1], spaced.chars[2]);
  EXPECT_EQ(closed.chars[3], spaced.chars[6]);

  // An index beyond a short `chars` list gives a box-less entry.
  PdfText cut = spaced;
  cut.chars.resize(3);
  EXPECT_EQ(build_pdf_document(cut).chars[3], CharBox{});
}

// Lines as a page lays them out, 12 pt high and 6 pt a character; a space
// is 3 pt of gap, a '|' a gap of 30 pt that the text shows as one space.
PdfText laid_out(const std::vector<std::string>& lines) {
  PdfText pdf;
  pdf.pages.assign(1, PageSize{595, 842});
  float y = 100;
  for (const std::string& line : lines) {
    float x = 50;
    for (char c : line) {
      if (c == ' ' || c == '|') {
        pdf.text += ' ';
        pdf.chars.push_back(CharBox{});
        x += c == ' ' ? 3 : 30;
        continue;
      }
      pdf.text += c;
      pdf.chars.push_back(CharBox{1, 0, x, y, x + 6, y + 12});
      x += 6;
    }
    pdf.text += '\n';
    pdf.chars.push_back(CharBox{});
    y += 16;
  }
  return pdf;
}

TEST(BuildPdfDocument, LinesWithTwoColumnGapsAreTableRows) {
  // Rows of even width end in a digit and start with a letter: without the
  // gaps they would be joined like wrapped prose.
  const PdfText table =
      laid_out({"Xie|17183416101|ryd55@sina.com", "Wang|13912345678|wxm20@163.com",
                "Liu|15011112222|liufang@qq.com", "and so on for the rest"});
  // Their gaps read as TABs, cells under the header row's columns.
  EXPECT_EQ(build_pdf_document(table).text,
            "Xie\t17183416101\tryd55@sina.com\nWang\t13912345678\twxm20@163.com\n"
            "Liu\t15011112222\tliufang@qq.com\nand so on for the rest\n");
  // One wide gap is not a row: such lines reflow as prose does.
  const PdfText prose = laid_out({"The parties agree|that the fee", "of USD 1,200 is due in thirty",
                                  "days of each invoice received"});
  EXPECT_EQ(build_pdf_document(prose).text,
            "The parties agree that the fee of USD 1,200 is due in thirty days of each invoice "
            "received\n");
}

// Pieces of text placed on a page, each (text, x, y) in points, 6 pt a
// character and 12 pt high, in the order the PDF gives them; each piece
// ends with a line break, as the cells of a word processor's table do.
PdfText placed(const std::vector<std::tuple<std::string, float, float>>& pieces) {
  PdfText pdf;
  pdf.pages.assign(1, PageSize{595, 842});
  for (const auto& piece : pieces) {
    float x = std::get<1>(piece);
    const float y = std::get<2>(piece);
    for (char c : std::get<0>(piece)) {
      pdf.text += c;
      pdf.chars.push_back(c == ' ' ? CharBox{} : CharBox{1, 0, x, y, x + 6, y + 12});
      x += 6;
    }
    pdf.text += '\n';
    pdf.chars.push_back(CharBox{});
  }
  return pdf;
}

TEST(BuildPdfDocument, WrappedTableCellsJoinIntoWholeIdentifiers) {
  // Cells too narrow for their identifiers, read cell by cell: each row's
  // cells come back as one line, a cell's pieces joined where together
  // they make one whole identifier (the phone before the identity number
  // stays apart), and each character keeps its box.
  const PdfText table = placed({
      {"Name", 50, 100},
      {"Phone", 110, 100},
      {"ID", 190, 100},
      {"Card", 280, 100},
      {"Mail", 370, 100},
      {"Zhao 13715564568", 50, 116},
      {"320102196303", 190, 116},
      {"121951", 190, 130},
      {"621483308520", 280, 116},
      {"8083", 280, 130},
      {"luohu337@sohu.co", 370, 116},
      {"m", 370, 130},
      // A wrong check character: the pieces stay apart.
      {"Qian 13915564568", 50, 146},
      {"320102196303", 190, 146},
      {"121950", 190, 160},
  });
  const PdfText out = build_pdf_document(table);
  EXPECT_EQ(out.text,
            "Name\tPhone\tID\tCard\tMail\n"
            "Zhao 13715564568\t320102196303121951\t6214833085208083\tluohu337@sohu.com\n"
            "Qian 13915564568 320102196303\n"
            "121950\n");
  ASSERT_EQ(out.chars.size(), count_chars(out.text));
  const std::size_t second_half = out.text.find("121951");
  EXPECT_EQ(out.chars[second_half].y0, 130);
  EXPECT_EQ(out.chars[second_half].x0, 190);
  EXPECT_EQ(out.chars[out.text.find("sohu.com") + 7].y0, 130);
}

}  // namespace
}  // namespace ostrel
