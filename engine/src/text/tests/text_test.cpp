#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

#include "text/char_walker.h"
#include "text/offset_index.h"
#include "text/text_helpers.h"
#include "text/text_view.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

// Both ways between bytes and characters, at every position of a text.
void expect_positions(const TextView& v, const std::vector<uint32_t>& byte_to_char,
                      const std::vector<uint32_t>& char_to_byte) {
  ASSERT_EQ(byte_to_char.size(), v.text.size() + 1);
  ASSERT_EQ(char_to_byte.size(), v.size() + 1);
  for (std::size_t b = 0; b < byte_to_char.size(); ++b) {
    EXPECT_EQ(v.char_at_byte(b), byte_to_char[b]) << "byte " << b;
  }
  for (std::size_t c = 0; c < char_to_byte.size(); ++c) {
    EXPECT_EQ(v.byte_at_char(c), char_to_byte[c]) << "character " << c;
  }
}

TEST(TextView, CharactersAndPositions) {
  TextView empty = build_text_view("");
  EXPECT_TRUE(empty.chars.empty());
  expect_positions(empty, {0}, {0});

  TextView v = build_text_view("a张b");
  EXPECT_EQ(v.chars.size(), 3u);
  expect_positions(v, {0, 1, 1, 1, 2, 3}, {0, 1, 4, 5});
  EXPECT_EQ(view_substring(v, 1, 2), "张");
  EXPECT_EQ(view_substring(v, 2, 2), "");

  TextView emoji = build_text_view("😀x");
  EXPECT_EQ(emoji.chars.size(), 2u);
  expect_positions(emoji, {0, 0, 0, 0, 1, 2}, {0, 4, 5});
}

// The index keeps bit planes per 64 positions; random texts of one- to
// four-byte characters, of sizes around the block edges, against full
// tables built the obvious way.
TEST(TextView, PositionIndexMatchesFullTables) {
  const std::u32string alphabet = U"a7 \néß张　😀𠀀";
  std::mt19937 rng(20240607);
  for (std::size_t length :
       {1u, 2u, 63u, 64u, 65u, 127u, 128u, 129u, 500u, 1023u, 1024u, 1025u, 2048u, 4097u}) {
    for (int round = 0; round < 8; ++round) {
      std::u32string chars;
      for (std::size_t i = 0; i < length; ++i) {
        // Some rounds stay ASCII, the index's shortcut.
        std::size_t limit = round == 0 ? 4 : alphabet.size();
        chars.push_back(alphabet[rng() % limit]);
      }
      const std::string text = utf8_from_chars(chars);
      std::vector<uint32_t> byte_to_char(text.size() + 1);
      std::vector<uint32_t> char_to_byte;
      std::size_t at = 0;
      for (std::size_t c = 0; c < chars.size(); ++c) {
        char_to_byte.push_back(static_cast<uint32_t>(at));
        std::size_t width = utf8_from_char(chars[c]).size();
        for (std::size_t k = 0; k < width; ++k) byte_to_char[at + k] = static_cast<uint32_t>(c);
        at += width;
      }
      char_to_byte.push_back(static_cast<uint32_t>(text.size()));
      byte_to_char[text.size()] = static_cast<uint32_t>(chars.size());

      TextView v = build_text_view(text);
      ASSERT_EQ(v.chars, chars);
      SCOPED_TRACE("length " + std::to_string(length) + " round " + std::to_string(round));
      expect_positions(v, byte_to_char, char_to_byte);
      // The index built alone, from the bytes, gives the same.
      const OffsetIndex alone(text);
      for (std::size_t b = 0; b <= text.size(); ++b) {
        ASSERT_EQ(alone.char_at_byte(b), byte_to_char[b]) << "byte " << b;
      }
      for (std::size_t c = 0; c <= chars.size(); ++c) {
        ASSERT_EQ(alone.byte_at_char(c), char_to_byte[c]) << "character " << c;
      }
    }
  }
}

TEST(TextView, InvalidUtf8IsRepaired) {
  std::string bad = "a\xff张\xe5";
  TextView v = build_text_view(bad);
  EXPECT_EQ(v.chars, (std::u32string{U'a', 0xFFFD, U'张', 0xFFFD}));
  EXPECT_TRUE(is_valid_utf8(v.text));
  TextView moved = std::move(v);
  EXPECT_EQ(view_substring(moved, 2, 3), "张");
}

// The view decodes three-byte characters on a fast path of its own: it
// must refuse exactly what the checked decoder refuses.
TEST(TextView, DecodesLikeTheCheckedDecoder) {
  const std::string cases[] = {
      "\xe0\x80\x80",  // overlong three-byte form
      "a\xed\xa0\x80"
      "b",                         // surrogate
      "\x80张",                    // stray continuation byte
      "张\xe5\xbc",                // character cut short at the end
      "\xe5\x41\x42",              // lead byte followed by ASCII
      "\xef\xbf\xbd张",            // U+FFFD written in the text is valid
      "\xf0\x9f\x98\x80\xc3\xa9",  // four- and two-byte characters
      "\xf4\x90\x80\x80",          // beyond U+10FFFF
      // Invalid only after some thousand characters, decoded in parts.
      std::string(1500, 'a') + "张\xff" + std::string(1500, 'b'),
      std::string(2000, 'a') + "\xe5",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    const TextView v = build_text_view(text);
    EXPECT_EQ(v.chars, chars_from_utf8(sanitize_utf8(text)));
    EXPECT_EQ(v.repaired != nullptr, !is_valid_utf8(text));
    EXPECT_EQ(v.size(), count_chars(v.text));
    // The index of a repaired text is built on the repaired bytes.
    const TextView valid = build_text_view(sanitize_utf8(text));
    for (std::size_t b = 0; b <= v.text.size(); ++b) {
      EXPECT_EQ(v.char_at_byte(b), valid.char_at_byte(b)) << "byte " << b;
    }
    for (std::size_t c = 0; c <= v.size(); ++c) {
      EXPECT_EQ(v.byte_at_char(c), valid.byte_at_char(c)) << "character " << c;
    }
  }
}

// The walker cuts what the text view cuts, whatever order the positions
// come in (a later one walks on, an earlier one starts over), and stops at
// the end of the text.
TEST(CharWalker, SlicesLikeTheTextView) {
  std::mt19937 rng(5);
  const std::u32string alphabet = U"ab 张三\u00e9\U0001F600\n";
  for (int round = 0; round < 300; ++round) {
    std::u32string chars;
    for (std::size_t i = rng() % 40; i > 0; --i) chars.push_back(alphabet[rng() % alphabet.size()]);
    const std::string text = utf8_from_chars(chars);
    const TextView view = build_text_view(text);
    CharWalker walker(text);
    for (int k = 0; k < 8; ++k) {
      const std::size_t start = rng() % (chars.size() + 3);
      const std::size_t end = rng() % (chars.size() + 3);
      const std::size_t to = std::min(end, view.size());
      const std::size_t from = std::min(start, to);
      ASSERT_EQ(walker.slice(start, end), view.slice(from, to))
          << "round " << round << " [" << start << ", " << end << ")";
      ASSERT_EQ(walker.byte_at(start), view.byte_at_char(std::min(start, view.size())));
    }
  }
  // Bytes that are not UTF-8 keep the walk inside the text.
  CharWalker broken("a\xf0\x9f");
  EXPECT_EQ(broken.slice(1, 9), "\xf0\x9f");
  EXPECT_EQ(broken.byte_at(2), 3u);
}

// Characters are counted eight bytes at a time; any bytes, valid or not,
// at every length and alignment around the word size.
TEST(Unicode, CountCharsMatchesTheLeadBytes) {
  std::mt19937 rng(7);
  const unsigned char bytes[] = {'a', 0x80, 0xBF, 0xC3, 0xE5, 0xF0, 0xFF, 0x7F, 0x40};
  for (std::size_t length = 0; length < 40; ++length) {
    for (int round = 0; round < 20; ++round) {
      std::string s;
      for (std::size_t i = 0; i < length; ++i) {
        s.push_back(static_cast<char>(bytes[rng() % std::size(bytes)]));
      }
      std::size_t want = 0;
      for (unsigned char b : s) want += (b & 0xC0) != 0x80;
      const std::size_t skip = length % 3;
      EXPECT_EQ(count_chars(std::string_view(s).substr(skip)),
                want - count_chars(s.substr(0, skip)));
      EXPECT_EQ(count_chars(s), want);
    }
  }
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

// Only a CR before an LF goes with it; a final LF begins no empty line,
// but an empty line between two LFs stays.
TEST(Lines, SplitAtLfWithTheCrBeforeIt) {
  const struct {
    std::string_view text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\n", {""}},
      {"a\rb\r", {"a\rb\r"}},
      {"a\r\r\n", {"a\r"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> lines;
    for_each_line(c.text, [&](std::string_view line) { lines.push_back(line); });
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

TEST(PlainNumber, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"¥1,234.50", true}, {"-3", true},    {"1.2.3", true}, {"-", false},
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
  EXPECT_FALSE(is_valid_utf8("\xc0\x80"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_TRUE(is_valid_utf8("张😀"));
  EXPECT_EQ(count_chars("张😀a"), 3u);
}

}  // namespace
}  // namespace ostrel
