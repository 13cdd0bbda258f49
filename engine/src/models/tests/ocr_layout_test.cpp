// Page layout of recognised boxes: lines, gaps, page-number lines and
// paragraphs, and the source of every character of the page text.
#include "models/ocr_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

OcrBox box(std::string text, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  OcrBox b;
  b.text = std::move(text);
  b.x0 = x0;
  b.y0 = y0;
  b.x1 = x1;
  b.y1 = y1;
  b.score = 0.9f;
  return b;
}

// A box of height 20 on the line whose top is `y`.
OcrBox on_line(std::string text, uint32_t y, uint32_t x0, uint32_t x1) {
  return box(std::move(text), x0, y, x1, y + 20);
}

// Every character with a source is that character of its box's trimmed
// text; every other one is a TAB, a space or a line break.
void expect_sources_match(const std::vector<OcrBox>& boxes, const OcrLayout& layout) {
  const std::u32string text = chars_from_utf8(layout.text);
  ASSERT_EQ(text.size(), layout.chars.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!layout.chars[i]) {
      EXPECT_TRUE(text[i] == U'\t' || text[i] == U' ' || text[i] == U'\n') << i;
      continue;
    }
    const auto [b, k] = *layout.chars[i];
    ASSERT_LT(b, boxes.size());
    const std::u32string source = chars_from_utf8(trim_whitespace(boxes[b].text));
    ASSERT_LT(k, source.size());
    EXPECT_EQ(text[i], source[k]) << i;
  }
}

struct LayoutCase {
  const char* name;
  std::vector<OcrBox> boxes;
  const char* text;
};

TEST(LayoutOcrLines, Cases) {
  const std::vector<LayoutCase> cases = {
      {"no boxes: no text and no line break", {}, ""},
      // The zero-height box has the same integer centre as 乙 but lies half
      // a pixel higher, so it comes after 乙's line was started; that line
      // does not take it, the line before it does.
      {"the line before the last takes a box",
       {box("甲", 0, 0, 20, 11), box("乙", 100, 10, 120, 11), box("丙", 21, 10, 40, 10)},
       "甲丙\n乙\n"},
      {"boxes of one line are read left to right",
       {on_line("三", 0, 44, 60), on_line("一", 0, 0, 20), on_line("二", 0, 22, 42)},
       "一二三\n"},
      {"a digit after a narrow gap gets a space",
       {on_line("共", 0, 0, 20), on_line("3", 0, 22, 32)},
       "共 3\n"},
      {"a Chinese numeral after the same gap does not",
       {on_line("共", 0, 0, 20), on_line("三", 0, 22, 42)},
       "共三\n"},
      {"a letter before a narrow gap gets a space",
       {on_line("ID", 0, 0, 20), on_line("号", 0, 22, 42)},
       "ID 号\n"},
      {"a gap over 0.2 of the height is a space, over 0.45 a TAB",
       {on_line("甲", 0, 0, 20), on_line("乙", 0, 25, 45), on_line("丙", 0, 55, 75)},
       "甲 乙\t丙\n"},
      {"box text is trimmed", {on_line("  甲乙 ", 0, 0, 40)}, "甲乙\n"},
      {"a one-box page-number line is dropped",
       {on_line("正文", 0, 0, 400), on_line("第 2 页", 100, 180, 240)},
       "正文\n"},
      {"so is a dashed page number",
       {on_line("正文", 0, 0, 400), on_line("- 3 -", 100, 180, 240)},
       "正文\n"},
      {"a page number beside a second box stays",
       {on_line("正文。", 0, 0, 400), on_line("第 2 页", 100, 0, 60),
        on_line("附注", 100, 62, 102)},
       "正文。\n第 2 页附注\n"},
      {"full lines run on into one paragraph",
       {on_line("第一行文字", 0, 0, 400), on_line("第二行文字", 30, 0, 400)},
       "第一行文字第二行文字\n"},
      {"a line ending in a full-width colon ends its paragraph",
       {on_line("甲方：", 0, 0, 400), on_line("第二行文字", 30, 0, 400)},
       "甲方：\n第二行文字\n"},
      {"a line holding a TAB ends its paragraph",
       {on_line("姓名", 0, 0, 40), on_line("张三", 0, 100, 400), on_line("第二行文字", 30, 0, 400)},
       "姓名\t张三\n第二行文字\n"},
      {"so does the line after a line with a TAB",
       {on_line("第一行文字", 0, 0, 400), on_line("姓名", 30, 0, 40),
        on_line("张三", 30, 100, 400)},
       "第一行文字\n姓名\t张三\n"},
      {"a line well short of the right margin ends its paragraph",
       {on_line("短行", 0, 0, 300), on_line("第二行文字", 30, 0, 400),
        on_line("第三行文字", 60, 0, 400)},
       "短行\n第二行文字第三行文字\n"},
      {"an indented line starts a paragraph",
       {on_line("第一行文字", 0, 0, 400), on_line("第二行文字", 30, 60, 400)},
       "第一行文字\n第二行文字\n"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const OcrLayout layout = layout_ocr_lines(c.boxes);
    EXPECT_EQ(layout.text, c.text);
    expect_sources_match(c.boxes, layout);
  }
}

TEST(LayoutOcrLines, MarginsCountOnlyTheLinesJoined) {
  // Five full lines and a one-box page number far to the right: were the
  // dropped line counted, right90 would be its right edge (900) and no line
  // would reach the margin.
  std::vector<OcrBox> boxes;
  for (uint32_t i = 0; i < 5; ++i) boxes.push_back(on_line("文字", 30 * i, 0, 400));
  boxes.push_back(on_line("12 / 30", 400, 860, 900));
  EXPECT_EQ(layout_ocr_lines(boxes).text, "文字文字文字文字文字\n");
}

TEST(LayoutOcrLines, EdgesNearTheTopOfTheRangeDoNotWrap) {
  // A line reaching past 2^32 − 3·height still runs to the margin.
  const uint32_t far = UINT32_MAX - 10;
  const std::vector<OcrBox> boxes = {on_line("甲", 0, far - 100, far),
                                     on_line("乙", 30, far - 100, far)};
  EXPECT_EQ(layout_ocr_lines(boxes).text, "甲乙\n");
}

// A scanned table whose narrow cells wrap a phone, an identity number and a
// card onto the lines below, under their first pieces, as a 150 dpi scan of
// a word-processor table reads. Each cell's pieces join where together they
// make one whole identifier, and only there; the heading over a column and
// the cell beside stay apart, and every character keeps its source.
TEST(LayoutOcrLines, WrappedTableCellsJoinIntoWholeIdentifiers) {
  const std::vector<OcrBox> boxes = {
      on_line("序号", 0, 10, 50),
      on_line("姓名", 0, 80, 130),
      on_line("手机号码", 0, 160, 250),
      on_line("身份证号码", 0, 280, 390),
      on_line("工资卡号", 0, 420, 510),
      on_line("1", 30, 10, 20),
      on_line("何晓东", 30, 80, 140),
      on_line("15096867", 30, 160, 250),
      on_line("32010219", 30, 280, 370),
      on_line("62220289", 30, 420, 510),
      on_line("853", 60, 161, 195),
      on_line("75120501", 60, 281, 370),
      on_line("21004772", 60, 419, 510),
      on_line("2X", 90, 280, 305),
      on_line("603", 90, 420, 455),
      // A second row whose identity number has a wrong check character: its
      // pieces stay where they are.
      on_line("2", 120, 10, 20),
      on_line("赵晓东", 120, 80, 140),
      on_line("13715564", 120, 160, 250),
      on_line("32010219", 120, 280, 370),
      on_line("568", 150, 160, 195),
      on_line("63031219", 150, 280, 370),
      on_line("50", 180, 280, 300),
  };
  const OcrLayout layout = layout_ocr_lines(boxes);
  EXPECT_EQ(layout.text,
            "序号\t姓名\t手机号码\t身份证号码\t工资卡号\n"
            "1\t何晓东\t15096867853\t32010219751205012X\t6222028921004772603\n"
            "2\t赵晓东\t13715564568\t32010219\n"
            "63031219\n"
            "50\n");
  expect_sources_match(boxes, layout);
}

}  // namespace
}  // namespace ostrel
