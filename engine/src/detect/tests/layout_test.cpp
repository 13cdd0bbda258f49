#include "detect/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "text/text_view.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

// The repair from the text's view takes the characters of the view instead
// of decoding each line: the same text and map as from the text alone.
void expect_same_from_view(const std::string& input, bool layout) {
  const std::optional<NormalizedText> from_text = repair_layout(input, layout);
  const std::optional<NormalizedText> from_view = repair_layout(build_text_view(input), layout);
  ASSERT_EQ(from_view.has_value(), from_text.has_value()) << input;
  if (!from_text) return;
  EXPECT_EQ(from_view->text, from_text->text);
  EXPECT_EQ(from_view->map.positions(), from_text->map.positions());
}

// The repaired text, or the input itself when nothing changed; checks the
// map on the way.
std::string repaired(const std::string& input, bool layout) {
  expect_same_from_view(input, layout);
  std::u32string chars = chars_from_utf8(input);
  std::optional<NormalizedText> out = normalize_layout(input, layout);
  if (!out) return input;
  EXPECT_EQ(out->map.size(), count_chars(out->text));
  std::u32string kept = chars_from_utf8(out->text);
  for (std::size_t i = 0; i < out->map.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(out->map[i - 1], out->map[i]);
    }
    EXPECT_EQ(chars[out->map[i]], kept[i]) << "map entry " << i << " of " << input;
  }
  return out->text;
}

struct LayoutCase {
  const char* input;
  bool layout;
  const char* expected;
};

TEST(NormalizeLayout, RepairsLetterSpacing) {
  const LayoutCase cases[] = {
      {"甲 乙 丙 丁 戊 己 庚", false, "甲乙丙丁戊己庚"},
      {"甲 乙 丙 丁 戊 己 庚", true, "甲乙丙丁戊己庚"},
      {"甲 乙", true, "甲 乙"},  // too few CJK characters
      {"联 系 人 张 三 丰", false, "联系人张三丰"},
      {"甲 乙 丙 丁 A 戊", false, "甲乙丙丁 A 戊"},         // space next to a letter stays
      {"甲 乙 丙 丁 1 戊", false, "甲乙丙丁1戊"},           // next to a digit goes
      {"甲   乙 丙 丁\u3000戊 己", false, "甲乙丙丁戊己"},  // runs and ideographic spaces go
      {" 甲 乙 丙 丁 戊 ", false, " 甲乙丙丁戊 "},          // line edges stay
      {"甲 乙 丙 丁，戊", false, "甲乙丙丁，戊"},
      {"甲乙丙丁 戊己庚辛", false, "甲乙丙丁 戊己庚辛"},  // 2 × 1 < 8
      {"第一段\n第二段", false, "第一段\n第二段"},        // no flag: breaks stay
  };
  for (const LayoutCase& c : cases) {
    EXPECT_EQ(repaired(c.input, c.layout), c.expected) << c.input;
  }
}

TEST(NormalizeLayout, JoinsWrappedLinesOnlyWithTheFlag) {
  const LayoutCase cases[] = {
      {"本合同由双方\n签订后生效", true, "本合同由双方签订后生效"},
      {"本合同由双方\n签订后生效", false, "本合同由双方\n签订后生效"},
      {"见下列条款\n1. 付款", true, "见下列条款\n1. 付款"},  // numbered item
      {"见下列条款\n12、付款", true, "见下列条款\n12、付款"},
      {"合同当事人\n甲方：华星公司", true, "合同当事人\n甲方：华星公司"},  // label line
      {"合同当事人\n甲方的代表人是张三丰先生：华星", true,
       "合同当事人甲方的代表人是张三丰先生：华星"},
      {"合同当事人\nAB：华星", true, "合同当事人AB：华星"},    // colon after letters
      {"结束。\n下一段", true, "结束。\n下一段"},              // punctuation ends it
      {"第一行\r\n第二行", true, "第一行\r\n第二行"},          // Windows line ends
      {"第一行\n\n第二行", true, "第一行\n\n第二行"},          // empty lines stay
      {"姓名\t张三\n电话号码", true, "姓名\t张三\n电话号码"},  // TAB: a table row
      {"ab cd ef甲\n戊己", true, "ab cd ef甲\n戊己"},          // two single gaps
      {"ab cd甲\n戊己", true, "ab cd甲戊己"},                  // one gap is prose
      // Letter-spaced lines are exempt from the column test.
      {"联 系 人 张 三\n丰先生", true, "联系人张三丰先生"},
  };
  for (const LayoutCase& c : cases) {
    EXPECT_EQ(repaired(c.input, c.layout), c.expected) << c.input;
  }
}

// Lines are joined across a number, an e-mail address or a URL only when
// the join makes one whole identifier that neither line holds alone; these
// joins are made without the layout flag too.
TEST(NormalizeLayout, JoinsOnlyWhereTheJoinMakesOneIdentifier) {
  const LayoutCase cases[] = {
      // A mobile number, an identity number and a card number (Luhn).
      {"电话：138-\n0013-8000", false, "电话：138-0013-8000"},
      {"身份证号110105194912\n31002X。", true, "身份证号11010519491231002X。"},
      {"卡号 6222 0212\n3456 7894", true, "卡号 6222 02123456 7894"},
      {"卡号\t6222 0212\n3456 7894", false, "卡号\t6222 02123456 7894"},
      // An e-mail address and URLs broken at their punctuation.
      {"邮箱(pv5_i2z@sina.\ncom)", false, "邮箱(pv5_i2z@sina.com)"},
      {"邮箱 pv5_i2z@\nsina.com", true, "邮箱 pv5_i2z@sina.com"},
      {"见 https:\n//www.example.com/a", false, "见 https://www.example.com/a"},
      {"见 https://www.example.com/\ndocs/a.html", true, "见 https://www.example.com/docs/a.html"},
      // The other direction: a mobile number before a date, a whole
      // address before more letters, numbers that make no identifier,
      // numbered items and labels.
      {"电话：14999692512\n2021年8月28日", true, "电话：14999692512\n2021年8月28日"},
      {"电话：1499969\n2021-08-28", true, "电话：1499969\n2021-08-28"},
      {"邮箱 a@b.com\ncn站点", true, "邮箱 a@b.com\ncn站点"},
      {"编号12\n345号", true, "编号12\n345号"},
      {"5\n67", true, "5\n67"},
      {"卡号 6222 0212\n1) 备注", true, "卡号 6222 0212\n1) 备注"},
      {"尾号\t88\n12.", true, "尾号\t88\n12."},
      {"Keith\nReckdahl", true, "Keith\nReckdahl"},  // two Latin words stay two
      {"见 http://a.cn\nB公司", true, "见 http://a.cn\nB公司"},
      // Prose still joins with the flag, and only with it.
      {"代码实现 120\n日期格式", true, "代码实现 120日期格式"},
      {"代码实现 120\n日期格式", false, "代码实现 120\n日期格式"},
  };
  for (const LayoutCase& c : cases) {
    EXPECT_EQ(repaired(c.input, c.layout), c.expected) << c.input;
  }
}

TEST(NormalizeLayout, RecordsWhereLinesWereJoined) {
  std::optional<NormalizedText> out = normalize_layout("甲 乙 丙 丁 戊\n本合同由双方\n签订", true);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->text, "甲乙丙丁戊本合同由双方签订");
  EXPECT_EQ(out->joins, (std::vector<std::size_t>{5, 11}));
}

// Nothing is written until the first drop: the lines before it, the part
// of a letter-spaced line before its first dropped space and the text after
// it must all come through, with their map, wherever the first drop falls.
TEST(NormalizeLayout, KeepsWhatComesBeforeAndAfterTheFirstDrop) {
  const LayoutCase cases[] = {
      {"第一行。\nAbc 12，ü€😀。\n甲 乙 丙 丁 戊", false, "第一行。\nAbc 12，ü€😀。\n甲乙丙丁戊"},
      {"第一行。\n😀 甲 乙 丙 丁 戊\n末行 A", false, "第一行。\n😀 甲乙丙丁戊\n末行 A"},
      {"首行。\n\n中间一行。\n本合同由双方\n签订后生效。\n尾行。", true,
       "首行。\n\n中间一行。\n本合同由双方签订后生效。\n尾行。"},
      {"ü€。\n电话138\n00138000。\n甲 乙 丙 丁 戊", true, "ü€。\n电话13800138000。\n甲乙丙丁戊"},
      {"本合同由双方\n签订后生效", true, "本合同由双方签订后生效"},  // the first line
  };
  for (const LayoutCase& c : cases) {
    EXPECT_EQ(repaired(c.input, c.layout), c.expected) << c.input;
  }
}

TEST(NormalizeLayout, ReportsNoChangeAsNone) {
  EXPECT_FALSE(normalize_layout("", true));
  EXPECT_FALSE(normalize_layout("\n\n", true));
  EXPECT_FALSE(normalize_layout("普通的一行。\n另一行", false));
}

std::string paragraphs(int count, int ending_in_stop) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += "\n\n  ";
    text += "第" + std::to_string(i) + "段内容";
    if (i < ending_in_stop) text += "。";
  }
  return text;
}

TEST(BlankLineWrapping, NeedsEightParagraphsMostlyWithoutPunctuation) {
  EXPECT_TRUE(has_blank_line_wrapping(paragraphs(9, 0)));
  EXPECT_TRUE(has_blank_line_wrapping(paragraphs(10, 4)));  // 60 %
  EXPECT_FALSE(has_blank_line_wrapping(paragraphs(10, 5)));
  EXPECT_FALSE(has_blank_line_wrapping(paragraphs(9, 8)));
  EXPECT_FALSE(has_blank_line_wrapping(paragraphs(7, 0)));
}

TEST(BlankLineWrapping, CollapsesBlankLinesAndIndentation) {
  NormalizedText c = collapse_blank_lines("甲\n \n\u3000\n  乙\n  丙\n");
  EXPECT_EQ(c.text, "甲\n乙\n  丙\n");
  EXPECT_EQ(c.map.positions(), (std::vector<std::size_t>{0, 1, 8, 9, 10, 11, 12, 13}));
}

TEST(RepairLayout, ComposesTheCollapseWithTheJoin) {
  const std::string input = paragraphs(9, 0);
  std::u32string chars = chars_from_utf8(input);
  std::optional<NormalizedText> r = repair_layout(input, true);
  ASSERT_TRUE(r);
  std::string expected;
  for (int i = 0; i < 9; ++i) expected += "第" + std::to_string(i) + "段内容";
  EXPECT_EQ(r->text, expected);
  std::u32string out = chars_from_utf8(r->text);
  ASSERT_EQ(r->map.size(), out.size());
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(chars[r->map[i]], out[i]);

  // Mostly finished sentences: blank lines stay and nothing is joined.
  EXPECT_FALSE(repair_layout(paragraphs(9, 8), true));
  EXPECT_FALSE(repair_layout(input, false));
  expect_same_from_view(input, true);
  expect_same_from_view(input + "\n", true);
}

// Random increasing maps built position by position; composing the runs
// must give what looking every entry up twice gives.
TEST(PositionMap, ComposeMatchesEntryByEntry) {
  std::mt19937 rng(7);
  auto random_map = [&](std::size_t size, std::size_t input_size) {
    // `size` distinct positions of [0, input_size), in order.
    std::vector<std::size_t> all(input_size);
    for (std::size_t i = 0; i < input_size; ++i) all[i] = i;
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(size);
    std::sort(all.begin(), all.end());
    PositionMap map;
    for (std::size_t p : all) map.push_back(p);
    return map;
  };
  for (int round = 0; round < 200; ++round) {
    const std::size_t input = 1 + rng() % 200;
    const std::size_t middle = 1 + rng() % input;
    const std::size_t outer = 1 + rng() % middle;
    PositionMap inner_map = random_map(middle, input);
    PositionMap outer_map = random_map(outer, middle);
    PositionMap both = compose(outer_map, inner_map);
    std::vector<std::size_t> expected;
    for (std::size_t p : outer_map.positions()) expected.push_back(inner_map[p]);
    ASSERT_EQ(both.positions(), expected) << "round " << round;
    // Consecutive positions share a run: one run per gap and no more.
    std::size_t gaps = 0;
    for (std::size_t i = 1; i < expected.size(); ++i) gaps += expected[i] != expected[i - 1] + 1;
    EXPECT_EQ(both.runs().size(), gaps + 1);
  }
}

}  // namespace
}  // namespace ostrel
