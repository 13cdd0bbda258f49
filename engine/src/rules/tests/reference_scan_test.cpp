#include "rules/reference_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rules/identifiers_labelled.h"
#include "text/text_view.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

using Found = std::vector<std::pair<std::size_t, std::size_t>>;

// The walk that tries only where a keyword can begin gives exactly the
// matches of the plain walk over the whole text, on random texts built from
// keyword pieces, separators, digits and letters.
TEST(ReferenceScan, StartPositionWalkMatchesThePlainWalk) {
  const char* pieces[] = {"税号", "号",   "注册号", "工商", "邮编",    "VIN",      "车架号",
                          "：",   ":",    " ",      "为",   "是",      "1",        "23",
                          "456",  "7890", "AB",     "x",    "-",       "房产证号", "（",
                          "2020", "）",   "汉",     "\n",   "发票号码"};
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 60);
  for (const IdRule& rule : ID_RULES) {
    std::string tail = R"()\s?(?:为|是)?\s?[:：]?\s?()" + std::string(rule.value) + ")";
    Regex plain = must_compile("(?:" + std::string(rule.keywords) + tail);
    Regex anchored = must_compile(R"(\G(?:)" + std::string(rule.keywords) + tail);
    StartChars starts = word_start_chars(rule.keywords);
    WordStarts words(rule.keywords);
    for (int round = 0; round < 300; ++round) {
      std::string text;
      for (int k = length(rng); k > 0; --k) text += pieces[pick(rng)];
      TextView view = build_text_view(text);
      Found want, got, by_words;
      plain.for_each(view.text, [&](const Match& m) { want.emplace_back(m.start(), m.end()); });
      for_each_match_at_starts(view, anchored, starts,
                               [&](const Match& m) { got.emplace_back(m.start(), m.end()); });
      const auto firsts =
          start_positions(view, [&](char32_t c) { return words.firsts().contains(c); });
      for_each_match_at_word_starts(view, anchored, words, firsts, [&](const Match& m) {
        by_words.emplace_back(m.start(), m.end());
      });
      ASSERT_EQ(got, want) << rule.keywords << " on " << text;
      ASSERT_EQ(by_words, want) << rule.keywords << " on " << text;
    }
  }
}

TEST(ReferenceScan, WordStartCharsAreTheFirstCharactersOfTheWords) {
  StartChars starts = word_start_chars("税号|邮政编码|VIN码|");
  EXPECT_TRUE(starts.contains(U'税'));
  EXPECT_TRUE(starts.contains(U'邮'));
  EXPECT_TRUE(starts.contains(U'V'));
  EXPECT_FALSE(starts.contains(U'号'));
  EXPECT_FALSE(starts.contains(U'|'));
}

// A position passes when its two characters begin a word of two or more
// characters, or its character is a word of one; spaces inside a word
// count as characters.
TEST(ReferenceScan, WordStartsNeedTheFirstTwoCharactersOfAWord) {
  const WordStarts words("税号|系|店铺 ID|ID|编号");
  const std::u32string chars = U"税务系店铺 ID店铺ID编码编号I";
  std::u32string passed;
  for (std::size_t i = 0; i < chars.size(); ++i)
    if (words.at(chars, i)) passed.push_back(chars[i]);
  // 系 alone, both 店铺 (only two characters are asked), both ID, 编 of
  // 编号; not 税务, 编码, nor the I at the very end.
  EXPECT_EQ(passed, U"系店I店I编");
  EXPECT_TRUE(words.firsts().contains(U'税'));
}

// A long list, whose first pairs share characters in every way: a
// position passes exactly when a word of one character stands there or
// the two characters there begin a longer word.
TEST(ReferenceScan, WordStartsOfALongListAgreeWithThePlainCheck) {
  const std::u32string alphabet = U"省市区县路号a1张王李赵中国北京上海 ";
  std::mt19937 rng(29);
  for (int list_round = 0; list_round < 20; ++list_round) {
    std::vector<std::u32string> words;
    std::string bar_list;
    for (int w = 0; w < 30 + list_round * 20; ++w) {
      std::u32string word;
      for (std::size_t k = rng() % 3 + 1; k > 0; --k) word += alphabet[rng() % alphabet.size()];
      words.push_back(word);
      bar_list += (w ? "|" : "") + utf8_from_chars(word);
    }
    const WordStarts starts(bar_list);
    std::u32string text;
    for (int k = 0; k < 400; ++k) text += alphabet[rng() % alphabet.size()];
    for (std::size_t i = 0; i < text.size(); ++i) {
      bool want = false;
      for (const std::u32string& w : words)
        want = want || (w.size() == 1 ? text[i] == w[0]
                                      : std::u32string_view(text).substr(i).starts_with(
                                            std::u32string_view(w).substr(0, 2)));
      ASSERT_EQ(starts.at(text, i), want) << list_round << " at " << i;
    }
  }
}

}  // namespace
}  // namespace ostrel
