// Identifiers broken at a line end are found across the break, and nothing
// is found across a break that only the join made: on typed text (with the
// layout flag), on text from a PDF (without it) and on recognised pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/detect.h"
#include "detect/engine.h"
#include "models/ocr_layout.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

std::vector<std::string> found_texts(std::string_view text, bool layout) {
  Engine engine = new_engine();
  Result<std::vector<Span>> found = detect(engine, text, layout);
  EXPECT_TRUE(found.ok());
  std::vector<std::string> out;
  if (!found.ok()) return out;
  const std::u32string chars = chars_from_utf8(text);
  for (const Span& s : found.value())
    out.push_back(std::string(kind_name(s.kind)) + " " +
                  utf8_from_chars(chars.substr(s.start, s.end - s.start)));
  return out;
}

bool has(const std::vector<std::string>& found, std::string_view entry) {
  return std::find(found.begin(), found.end(), entry) != found.end();
}

bool has_kind(const std::vector<std::string>& found, std::string_view kind) {
  return std::any_of(found.begin(), found.end(),
                     [&](const std::string& f) { return f.starts_with(std::string(kind) + " "); });
}

OcrBox line_box(std::string text, uint32_t line, uint32_t x1) {
  OcrBox b;
  b.text = std::move(text);
  b.x0 = 40;
  b.y0 = 40 + 30 * line;
  b.x1 = x1;
  b.y1 = b.y0 + 20;
  b.score = 0.9f;
  return b;
}

// The page text of lines given as (text, right edge): a line that reaches
// the right margin (600) runs on into the next unless something stops it.
std::string ocr_page(const std::vector<std::pair<std::string, uint32_t>>& lines) {
  std::vector<OcrBox> boxes;
  for (std::size_t i = 0; i < lines.size(); ++i)
    boxes.push_back(line_box(lines[i].first, static_cast<uint32_t>(i), lines[i].second));
  boxes.push_back(
      line_box("这是一行排满了页面宽度的正文。", static_cast<uint32_t>(lines.size()), 600));
  return layout_ocr_lines(boxes).text;
}

struct JoinCase {
  const char* where;
  std::string text;
  bool layout;
  std::vector<std::string> present;
  std::vector<std::string> absent_kinds;
};

TEST(LineJoins, IdentifiersAcrossABreakAndNothingElse) {
  const std::vector<JoinCase> cases = {
      // Joined: the pieces make one identifier.
      {"typed", "联系邮箱：pv5_i2z@sina.\ncom）", true, {"Email pv5_i2z@sina.\ncom"}, {}},
      {"pdf", "联系邮箱：pv5_i2z@sina.\ncom）", false, {"Email pv5_i2z@sina.\ncom"}, {}},
      {"pdf",
       "见 https:\n//www.example.com/manual 第3章",
       false,
       {"Url https:\n//www.example.com/manual"},
       {}},
      {"pdf", "源码见 ftp:\n//tug.org/texlive/ 第3章", false, {"Url ftp:\n//tug.org/texlive/"}, {}},
      {"pdf", "身份证号：11010519491231\n002X，", false, {"IdNumber 11010519491231\n002X"}, {}},
      {"typed", "手机 1381234\n5678 联系", true, {"Phone 1381234\n5678"}, {}},
      {"ocr",
       ocr_page({{"联系邮箱：pv5_i2z@sina.", 300}, {"com）如有问题请来信", 400}}),
       false,
       {"Email pv5_i2z@sina.\ncom"},
       {}},
      {"ocr",
       ocr_page({{"身份证号：11010519491231", 600}, {"002X，男，汉族", 300}}),
       false,
       {"IdNumber 11010519491231\n002X"},
       {}},
      // A table row whose last cell wraps: the phone of the cell before
      // stays out of the identity number.
      {"pdf",
       "2 赵晓东 13715564568 110105196912\n296765\n3 邓志强",
       false,
       {"Phone 13715564568", "IdNumber 110105196912\n296765"},
       {}},
      // Not joined: a whole mobile number before a date, a number before
      // a label or a list number.
      {"typed",
       "电话：14999692512\n2021年8月28日",
       true,
       {"Phone 14999692512", "Date 2021年8月28日"},
       {"BankCard"}},
      {"pdf",
       "电话：14999692512\n2021年8月28日",
       false,
       {"Phone 14999692512", "Date 2021年8月28日"},
       {"BankCard"}},
      {"ocr",
       ocr_page({{"电话：14999692512", 600}, {"2021年8月28日", 300}}),
       false,
       {"Phone 14999692512", "Date 2021年8月28日"},
       {"BankCard"}},
      {"ocr",
       ocr_page({{"电话：14999692512", 600}, {"日期：2021年8月28日", 300}}),
       false,
       {"Phone 14999692512"},
       {"BankCard"}},
      {"typed", "账户 6222 0212 3456\n1. 开户行", true, {"BankCard 6222 0212 3456"}, {}},
      // Not joined: a line that ends with a whole landline, whatever the
      // digits of both lines would pass together.
      {"typed",
       "010 6278 5001\n010 6278 5001",
       true,
       {"Landline 010 6278 5001"},
       {"IdNumber", "BankCard"}},
      {"pdf",
       "010 6278 5001\n010 6278 5001",
       false,
       {"Landline 010 6278 5001"},
       {"IdNumber", "BankCard"}},
      // Not joined: an address that the next line's text does not go on
      // (a sentence, a date), and one that the next line holds whole.
      {"pdf",
       "见 https://tug.org/texlive/\n2020年3月",
       false,
       {"Url https://tug.org/texlive/"},
       {}},
      {"pdf",
       "见 https://example.com/p/zhspacing/.\nNow zhspacing is",
       false,
       {"Url https://example.com/p/zhspacing/"},
       {}},
      // Nor a word of one letter or, after a full stop, a number that
      // opens the next line.
      {"pdf",
       "见 https://github.com/CQUtug/TeXProposal.\n1",
       false,
       {"Url https://github.com/CQUtug/TeXProposal"},
       {}},
      {"typed",
       "见 https://github.com/CQUtug/TeXProposal.\n1 引言",
       true,
       {"Url https://github.com/CQUtug/TeXProposal"},
       {}},
      {"pdf",
       "ftp://ftp.ctex.org/pub/tex/\nC TEX FAQ",
       false,
       {"Url ftp://ftp.ctex.org/pub/tex/"},
       {}},
      {"pdf",
       "见 https://example.com/pub/\ntex/faq.html 一文",
       false,
       {"Url https://example.com/pub/\ntex/faq.html"},
       {}},
      {"pdf", "\\zhs@restorefont.\nWhen switching", false, {}, {"Email"}},
      {"pdf",
       "Sincerely,\nLyla Olson\nEverette.Will71@hotmail.com",
       false,
       {"Email Everette.Will71@hotmail.com"},
       {}},
  };
  for (const JoinCase& c : cases) {
    const std::vector<std::string> found = found_texts(c.text, c.layout);
    for (const std::string& p : c.present)
      EXPECT_TRUE(has(found, p)) << c.where << ": " << c.text << "\nfound "
                                 << testing::PrintToString(found);
    for (const std::string& k : c.absent_kinds)
      EXPECT_FALSE(has_kind(found, k))
          << c.where << ": " << c.text << "\nfound " << testing::PrintToString(found);
  }
}

// A join of prose lines never gives a span that takes one character of the
// next line's word: "120⏎日期" is no "120日".
TEST(LineJoins, NoSpanEndsInsideTheNextLinesWord) {
  const std::string texts[] = {
      "代码实现 120\n日期格式",
      "耗时 35\n分钟级别的处理",
      "共 3\n条记录待处理",
  };
  for (const std::string& text : texts) {
    for (const std::string& f : found_texts(text, true)) {
      EXPECT_EQ(f.find('\n'), std::string::npos) << text << ": " << f;
    }
  }
}

}  // namespace
}  // namespace ostrel
