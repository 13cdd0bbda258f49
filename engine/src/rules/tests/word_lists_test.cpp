/*
 * Checks the word lists and character sets that the rules share against fixed sizes, what
 * build_surname_list drops from SURNAMES, and that the folded surname patterns match the same
 * spans as plain alternations. Bar-separated lists are split with bar_words, and character sets
 * are measured both by length and by distinct code points, so a gap between the two counts
 * duplicates. The pattern test compiles each list with the same tail and compares every match on
 * 400 random short texts drawn from a small alphabet.
 */
#include "rules/word_lists.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "pattern/regex.h"
#include "rules/rule_context.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

// Splits on every bar and keeps empty pieces: "a|b|" gives a, b and an empty word, and an empty
// list gives one empty word.
std::vector<std::string> bar_words(std::string_view list) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= list.size()) {
    std::size_t bar = list.find('|', pos);
    if (bar == std::string_view::npos) bar = list.size();
    out.emplace_back(list.substr(pos, bar - pos));
    pos = bar + 1;
  }
  return out;
}

// Counts distinct code points: MASKED_NAME_FOLLOWERS has 70 characters but 69 distinct ones, so
// one repeats.
std::size_t distinct(std::u32string_view set) {
  return std::set<char32_t>(set.begin(), set.end()).size();
}

TEST(WordLists, SizesAreTheStatedOnes) {
  struct ListSize {
    const char* name;
    std::string_view list;
    std::size_t entries;
  };
  const ListSize lists[] = {
      {"ORG_PROVINCE_NAMES", ORG_PROVINCE_NAMES, 34},
      {"ORG_CITY_NAMES", ORG_CITY_NAMES, 51},
      {"ADDRESS_SUFFIXES", ADDRESS_SUFFIXES, 19},
      {"SURNAMES", SURNAMES, 418},
      {"COMMON_SURNAMES", COMMON_SURNAMES, 135},
      {"PERSON_STOP_WORDS", PERSON_STOP_WORDS, 274},
      {"NAME_LABELS", NAME_LABELS, 39},
      {"ROLE_WORDS", ROLE_WORDS, 10},
      {"ADDRESSING_WORDS", ADDRESSING_WORDS, 27},
      {"POSSESSIVE_CONTACT_WORDS", POSSESSIVE_CONTACT_WORDS, 20},
      {"build_surname_list", build_surname_list(), 385},
  };
  for (const ListSize& l : lists) EXPECT_EQ(bar_words(l.list).size(), l.entries) << l.name;
  // string_view size counts UTF-8 bytes, not entries or characters.
  EXPECT_EQ(SURNAMES.size(), 1713u);
  const std::vector<std::string> stop_words = bar_words(PERSON_STOP_WORDS);
  EXPECT_EQ(std::set<std::string>(stop_words.begin(), stop_words.end()).size(),
            262u);  // twelve words are listed twice
  // Every stop word, repeats included, is exactly two characters.
  for (const std::string& w : stop_words) EXPECT_EQ(count_chars(w), 2u) << w;
  // The two-character surnames come first.
  std::vector<std::string> surnames = bar_words(SURNAMES);
  for (std::size_t i = 0; i < surnames.size(); ++i) {
    // The first 14 entries are two-character surnames and each later one is a single character.
    EXPECT_EQ(count_chars(surnames[i]), i < 14 ? 2u : 1u) << surnames[i];
  }

  struct SetSize {
    const char* name;
    std::u32string_view set;
    std::size_t chars;
    std::size_t unique;
  };
  const SetSize sets[] = {
      {"ADDRESS_STOP_CHARS", ADDRESS_STOP_CHARS, 42, 42},
      {"AMBIGUOUS_SURNAME_CHARS", AMBIGUOUS_SURNAME_CHARS, 33, 33},
      {"NAME_SECOND_CHAR_STOPS", NAME_SECOND_CHAR_STOPS, 52, 52},
      {"APPOINTMENT_CHARS", APPOINTMENT_CHARS, 22, 22},
      {"FUNCTION_WORD_CHARS", FUNCTION_WORD_CHARS, 50, 50},
      {"LAO_XIAO_WORD_CHARS", LAO_XIAO_WORD_CHARS, 32, 32},
      {"ZONG_WORD_CHARS", ZONG_WORD_CHARS, 9, 9},
      {"GONG_WORD_CHARS", GONG_WORD_CHARS, 18, 18},
      {"MASKED_NAME_FOLLOWERS", MASKED_NAME_FOLLOWERS, 70, 69},
      {"TRANSLITERATION_CHARS", TRANSLITERATION_CHARS, 102, 98},
      {"NAME_SEPARATOR_DOTS", NAME_SEPARATOR_DOTS, 3, 3},
      // 31 stop characters and 在, which keeps 在阳光小区 from becoming an estate.
      {"ESTATE_STOP_CHARS", ESTATE_STOP_CHARS, 32, 32},
      {"BANK_LEAD_IN_STOP_CHARS", BANK_LEAD_IN_STOP_CHARS, 10, 10},
      {"VILLAGE_CUT_CHARS", VILLAGE_CUT_CHARS, 26, 26},
      {"STREET_CUT_CHARS", STREET_CUT_CHARS, 30, 30},
  };
  // chars checks the set's length and unique its distinct code points.
  for (const SetSize& s : sets) {
    EXPECT_EQ(s.set.size(), s.chars) << s.name;
    EXPECT_EQ(distinct(s.set), s.unique) << s.name;
  }
  // The last character of NAME_STOP_CHARS_1 is a plain space.
  EXPECT_EQ(NAME_STOP_CHARS_1.back(), U' ');
  EXPECT_EQ(MASKED_NAME_PARTY_WORDS.size(), 15u);
  EXPECT_EQ(GENERIC_ESTATE_WORDS.size(), 9u);
  EXPECT_EQ(TRIBUNAL_STOP_PREFIXES.size(), 10u);
  EXPECT_EQ(ADDRESS_PLACEHOLDER_VALUES.size(), 8u);
  EXPECT_EQ(LABELLED_ADDRESS_WORDS.size(), 29u);
  EXPECT_EQ(ACCOUNT_CONTEXT.size(), 16u);
}

// SURNAMES has 418 entries and the filtered list 385, so 33 are dropped.
TEST(WordLists, FilteredSurnamesDropExactlyTheAmbiguousSingleCharacters) {
  std::u32string removed;
  std::set<std::string> kept;
  for (const std::string& w : bar_words(build_surname_list())) kept.insert(w);
  for (const std::string& w : bar_words(SURNAMES)) {
    // Dropped surnames are gathered in SURNAMES order, which is the order of the expected string.
    if (!kept.contains(w)) removed += chars_from_utf8(w);
  }
  // 33 single characters, matching the 418 minus 385 entries removed.
  EXPECT_EQ(removed, U"费于时和计经解应家全司从索能通尚充向终都满广利那空须相查后红益公付");
  EXPECT_TRUE(kept.contains("司马"));  // two-character surnames stay
}

// The folded surname pattern must match exactly what the plain alternation
// matches, including the preference for two-character surnames.
TEST(WordLists, FoldedSurnamePatternAgreesWithThePlainAlternation) {
  // The tail of one or two Han characters followed by 先生 or 的 makes every match need context after
  // the surname.
  const std::string tail = "[\\p{Han}]{1,2}(?:先生|的)";
  Regex plain = must_compile("(?:" + std::string(SURNAMES) + ")" + tail);
  Regex folded = must_compile(std::string(surname_pattern()) + tail);
  Regex plain_filtered = must_compile("(?:" + std::string(build_surname_list()) + ")" + tail);
  Regex folded_filtered = must_compile(std::string(filtered_surname_pattern()) + tail);
  // Mixes two-character surnames, single ones, ones the filter drops (和, 于, 费), the tail words, a
  // full stop and a space.
  const std::u32string alphabet = U"欧阳司马长孙王张李和于费先生的明小。 ";
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    std::u32string chars;
    // Texts are 1 to 14 characters long.
    std::size_t len = 1 + rng() % 14;
    for (std::size_t i = 0; i < len; ++i) chars += alphabet[rng() % alphabet.size()];
    std::string text = utf8_from_chars(chars);
    auto spans = [&](const Regex& re) {
      std::vector<std::pair<std::size_t, std::size_t>> out;
      // Collects the start and end of every match in the order for_each reports them.
      re.for_each(text, [&](const Match& m) { out.emplace_back(m.start(), m.end()); });
      return out;
    };
    // The plain and folded forms must give the same spans, with and without the filter.
    EXPECT_EQ(spans(plain), spans(folded)) << text;
    EXPECT_EQ(spans(plain_filtered), spans(folded_filtered)) << text;
  }
}

}  // namespace
}  // namespace ostrel
