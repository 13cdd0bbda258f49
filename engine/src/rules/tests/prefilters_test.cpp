// The rule blocks speed up some patterns without changing what they match:
// surname patterns are tried only where a surname starts, and bounded
// patterns get a look-ahead for a word they need a few characters on. Each
// fast form is checked here against the plain pattern on random text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pattern/regex.h"
#include "rules/rule_context.h"
#include "rules/word_lists.h"
#include "text/text_view.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

std::string random_text(std::mt19937& rng, std::u32string_view alphabet, std::size_t max_len) {
  std::u32string chars;
  std::size_t len = 1 + rng() % max_len;
  for (std::size_t i = 0; i < len; ++i) chars += alphabet[rng() % alphabet.size()];
  return utf8_from_chars(chars);
}

// Text made of address-like pieces, so that the long address patterns
// match often enough to be compared, near their length limits too.
std::string random_pieces(std::mt19937& rng) {
  static const std::vector<std::vector<const char*>> kSlots = {
      {"", "在", "的", "\n", "朝阳", "海淀", "呼和"},
      {"", "新城", "中关", "一二", "·"},
      {"", "市", "州", "村"},
      {"区", "县", "镇", "市", "州", "盟", "旗", "街道"},
      {"", "建国", "中山东", "的", "人民南"},
      {"路", "街", "大道", "", "社区", "片区"},
      {"88号", "一号", "3号", "", "3组"},
      {"", "2单元", "501室"},
  };
  std::string text;
  std::size_t segments = 1 + rng() % 3;
  for (std::size_t i = 0; i < segments; ++i) {
    for (const auto& slot : kSlots) text += slot[rng() % slot.size()];
  }
  return text;
}

Spans plain_matches(const Regex& re, std::string_view text) {
  Spans out;
  re.for_each(text, [&](const Match& m) { out.emplace_back(m.start(), m.end()); });
  return out;
}

TEST(Prefilters, SurnamePatternsTriedAtSurnameStarts) {
  const std::string surname(surname_pattern());
  const std::string patterns[] = {
      surname + "(?:先生|女士|小姐)",
      surname + "[某*＊×][\\p{Han}]",
      "(" + surname + "[\\p{Han}--[的在]]{1,2})\\s?(?:的电话|电话|在[^\\s，。]{0,8}?[路街道号])",
      "(?:" + std::string(ORG_PROVINCE_NAMES) + ")市?[\\p{Han}--[的]]{0,6}?(?:号|室)",
  };
  const StartChars province_starts(U"北天上重河山辽吉黑江浙安福湖广海四贵云陕甘青台内西宁新香澳");
  const std::u32string alphabet = U"欧阳司马长孙王张李于和先生女士某*明的电话在路号北京上海市江苏 ";
  std::mt19937 rng(11);
  for (std::size_t p = 0; p < std::size(patterns); ++p) {
    Regex plain = must_compile(patterns[p]);
    Regex anchored = must_compile(anchored_pattern(patterns[p]));
    const StartChars& starts = p == 3 ? province_starts : surname_start_chars();
    for (int round = 0; round < 300; ++round) {
      std::string text = random_text(rng, alphabet, 24);
      TextView view = build_text_view(text);
      Spans fast;
      for_each_match_at_starts(view, anchored, starts,
                               [&](const Match& m) { fast.emplace_back(m.start(), m.end()); });
      ASSERT_EQ(fast, plain_matches(plain, text)) << patterns[p].substr(0, 40) << " on " << text;
    }
  }
}

TEST(Prefilters, LookAheadsKeepTheMatches) {
  const std::string stop = utf8_from_chars(ADDRESS_STOP_CHARS);
  const std::string name_char = "[\\p{Han}A-Za-z0-9\\-#（）()--[" + stop + "]]";
  const std::string road = "[\\p{Han}0-9--[" + stop + "]]{1,15}?(?:路|街|大道|道)[0-9一二]+号";
  const std::pair<std::string, std::string> cases[] = {
      {"(?=.{1,5}?[区县镇])", name_char + "{1,5}(?:区|县|镇)" + road},
      {"(?=.{2,4}?[市州盟])",
       name_char + "{2,4}(?:市|州|盟)(?:" + name_char + "{1,5}(?:区|县|市|旗))?" + road},
      {"(?=.{1,4}?村)",
       "[\\p{Han}]{1,4}村[一二三四五六七八九十\\d]{1,3}(?:组|社|队)(?:\\d{1,4}号)?"},
      {"(?=.{2,4}?[街路])",
       "(?:\\p{Han}{2,4}街道\\p{Han}{2,4}?社区|\\p{Han}{2,4}?路(?:[东西南北中]段)?片区)"},
  };
  const std::u32string alphabet =
      U"区县镇市州盟旗村组队街道路段片社的在和中山东一二12号·•\n 阿依古丽买提王庄新城";
  std::mt19937 rng(5);
  for (const auto& [look_ahead, pattern] : cases) {
    Regex plain = must_compile(pattern);
    Regex fast = must_compile(look_ahead + pattern);
    for (int round = 0; round < 800; ++round) {
      std::string text = round % 2 ? random_text(rng, alphabet, 30) : random_pieces(rng);
      ASSERT_EQ(plain_matches(fast, text), plain_matches(plain, text))
          << look_ahead << " on " << text;
    }
  }
}

}  // namespace
}  // namespace ostrel
