#include <gtest/gtest.h>

#include "text/text_helpers.h"
#include "text/text_view.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

TEST(TextView, CharactersAndByteTable) {
  TextView empty = build_text_view("");
  EXPECT_TRUE(empty.chars.empty());
  EXPECT_EQ(empty.byte_to_char, std::vector<uint32_t>{0});

  TextView v = build_text_view("a张b");
  EXPECT_EQ(v.chars.size(), 3u);
  EXPECT_EQ(v.byte_to_char, (std::vector<uint32_t>{0, 1, 1, 1, 2, 3}));
  EXPECT_EQ(v.char_to_byte, (std::vector<uint32_t>{0, 1, 4, 5}));
  EXPECT_EQ(view_substring(v, 1, 2), "张");
  EXPECT_EQ(view_substring(v, 2, 2), "");

  TextView emoji = build_text_view("😀x");
  EXPECT_EQ(emoji.chars.size(), 2u);
  EXPECT_EQ(emoji.byte_to_char, (std::vector<uint32_t>{0, 0, 0, 0, 1, 2}));
}

TEST(TextView, InvalidUtf8IsRepaired) {
  std::string bad = "a\xff张\xe5";
  TextView v = build_text_view(bad);
  EXPECT_EQ(v.chars, (std::u32string{U'a', 0xFFFD, U'张', 0xFFFD}));
  EXPECT_TRUE(is_valid_utf8(v.text));
  TextView moved = std::move(v);
  EXPECT_EQ(view_substring(moved, 2, 3), "张");
}

TEST(Trims, CharacterSets) {
  EXPECT_EQ(trim_whitespace("\u3000 a b\t\u00a0"), "a b");
  EXPECT_EQ(trim_whitespace(" \u3000 "), "");
  EXPECT_EQ(trim_quotes("“ 张三 ”"), "张三");
  EXPECT_EQ(trim_quotes("“” ''"), "");
  EXPECT_EQ(trim_trailing_numerals("第三十"), "第");
  EXPECT_EQ(trim_leading_counts("3个"), "个");
  EXPECT_EQ(trim_leading_function_words("在北京"), "北京");
  EXPECT_EQ(trim_leading_ordinals("第十二条"), "条");
  EXPECT_EQ(trim_leading_money_words("赔付款项"), "项");
  EXPECT_EQ(trim_trailing_space_commas("甲, ，\u3000 ，"), "甲");
  EXPECT_EQ(trim_char("--a-b--", U'-'), "a-b");
}

TEST(Prefixes, NumeralsAndPunctuation) {
  EXPECT_EQ(take_numeral_prefix(U"三百二十元"), "三百二十");
  EXPECT_EQ(take_numeral_prefix(U"元三"), "");
  std::string out = "x";
  take_punct_prefix(U"张三，李四", out);
  EXPECT_EQ(out, "x张三");
  out.clear();
  take_punct_prefix(U"张三", out);
  EXPECT_EQ(out, "张三");
  out.clear();
  take_punct_prefix(U"，\n张", out);
  EXPECT_EQ(out, "");
}

TEST(PlainNumber, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"¥1,234.50", true}, {"-3", true},  {"1.2.3", true}, {"-", false},
      {"，", false},       {"12元", false}, {"3e5", false},  {"", false},
      {"   ", false},      {"￥-0", true},  {" 12 ", true},
  };
  for (auto [s, want] : cases) EXPECT_EQ(is_plain_number(s), want) << s;
}

TEST(Unicode, ClassesAndDecoding) {
  EXPECT_TRUE(is_white_space(0x3000));
  EXPECT_FALSE(is_white_space(0x200B));
  EXPECT_TRUE(is_cjk(0x9FA5));
  EXPECT_FALSE(is_cjk_narrow(0x9E00));
  EXPECT_TRUE(is_han(0x3400));
  EXPECT_TRUE(is_decimal_digit(U'１'));
  EXPECT_EQ(decimal_digit_value(U'７'), 7);
  EXPECT_TRUE(is_alphanumeric(U'é'));
  EXPECT_FALSE(is_alphanumeric(U'，'));
  EXPECT_FALSE(is_valid_utf8("\xc0\x80"));     // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_TRUE(is_valid_utf8("张😀"));
  EXPECT_EQ(count_chars("张😀a"), 3u);
}

}  // namespace
}  // namespace ostrel
