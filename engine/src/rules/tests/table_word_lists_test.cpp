// Sizes of the constant word lists of the table, reference-number and
// identifier recognisers, checked once here.
#include <gtest/gtest.h>

#include <iterator>
#include <string_view>

#include "rules/identifiers_labelled.h"
#include "rules/reference_numbers.h"
#include "rules/table_columns.h"

namespace ostrel {
namespace {

// Counts the runs of non-separator characters, so leading, trailing and doubled separators add
// nothing: "a||b" gives 2 and an empty text gives 0.
std::size_t count_words(std::string_view text, char separator) {
  std::size_t words = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != separator && (i == 0 || text[i - 1] == separator)) ++words;
  }
  return words;
}

TEST(RulesTablesWordLists, Sizes) {
  EXPECT_EQ(std::size(PERSON_ROLE_WORDS), 38u);
  EXPECT_EQ(std::size(MONEY_COLUMN_WORDS), 39u);
  EXPECT_EQ(std::size(AMOUNT_HEADER_WORDS), 26u);
  EXPECT_EQ(count_words(CAPITAL_STOP_WORDS, ' '), 157u);
  EXPECT_EQ(std::size(ID_RULES), 12u);
  EXPECT_EQ(std::size(ETHNIC_GROUPS), 56u);
  EXPECT_EQ(std::size(DISEASE_ENDINGS), 18u);
  std::size_t keywords = 0;
  // Counts each rule's bar-separated keywords and adds them across the 12 rules.
  for (const IdRule& rule : ID_RULES) keywords += count_words(rule.keywords, '|');
  // One term per rule in ID_RULES order, 92 in all.
  EXPECT_EQ(keywords, 3u + 7 + 5 + 17 + 10 + 5 + 3 + 8 + 2 + 5 + 2 + 5);
  // The built table holds 12 entries, as many as ID_RULES.
  EXPECT_EQ(build_id_rule_table().size(), 12u);
}

}  // namespace
}  // namespace ostrel
