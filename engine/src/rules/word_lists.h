// Constant word lists of the rule recognisers. Lists of words are UTF-8
// texts with "|" between the entries (ready to be filled into a pattern as
// an alternation); sets of single characters are UTF-32 texts, tested with
// `in_char_set` (rules/rule_context.h). Their sizes are checked in one test.
#pragma once

#include <array>
#include <string_view>

namespace ostrel {

// ---- Context words looked for shortly before a number (has_context_before).

extern const std::array<std::u32string_view, 2> ID_CONTEXT_15;
extern const std::array<std::u32string_view, 3> ID_CONTEXT_18;
extern const std::array<std::u32string_view, 5> CARD_CONTEXT;
extern const std::array<std::u32string_view, 16> ACCOUNT_CONTEXT;
extern const std::array<std::u32string_view, 8> MOBILE_CONTEXT;
extern const std::array<std::u32string_view, 5> LANDLINE_CONTEXT;
extern const std::array<std::u32string_view, 4> SHORT_LANDLINE_CONTEXT;
extern const std::array<std::u32string_view, 4> CREDIT_CODE_CONTEXT;

// ---- Places.

// The 34 provinces, municipalities and special regions, "|"-separated.
extern const std::string_view ORG_PROVINCE_NAMES;
// 51 large cities, "|"-separated.
extern const std::string_view ORG_CITY_NAMES;
// Characters that never belong to an address word (function words, verbs
// of sending, contact words, Chinese punctuation).
extern const std::u32string_view ADDRESS_STOP_CHARS;
// Words that may close an address, "|"-separated.
extern const std::string_view ADDRESS_SUFFIXES;
// Pattern piece: building, unit and room numbers after an address.
extern const std::string_view ROOM_NUMBER_TAIL;

// ---- Person names.

// 418 surnames: the 14 two-character ones first (they must win over their
// first character in an alternation), then the one-character ones.
extern const std::string_view SURNAMES;
// 135 frequent one-character surnames, used before business titles.
extern const std::string_view COMMON_SURNAMES;
// Surname characters that are also everyday words or parts of them.
extern const std::u32string_view AMBIGUOUS_SURNAME_CHARS;
// Second characters that, after an ambiguous surname character, show a
// verb phrase rather than a name.
extern const std::u32string_view NAME_SECOND_CHAR_STOPS;
// Two-character words with which no name may begin, "|"-separated.
extern const std::string_view PERSON_STOP_WORDS;

// A surname character that also ends a common two-character word, with the
// characters that form such a word when they stand before it.
struct CommonWordPair {
  char32_t last;
  std::u32string_view firsts;
};
extern const std::array<CommonWordPair, 10> COMMON_WORD_PAIRS;

// Characters that never belong to a given name, in two texts (the first
// ends with a space).
extern const std::u32string_view NAME_STOP_CHARS_1;
extern const std::u32string_view NAME_STOP_CHARS_2;

extern const std::string_view NAME_LABELS;               // 39 field labels
extern const std::string_view ROLE_WORDS;                // 10 role words
extern const std::string_view ADDRESSING_WORDS;          // 27 verbs and relations
extern const std::string_view POSSESSIVE_CONTACT_WORDS;  // 21 alternatives, one a pattern piece

// Character sets of titled names.
extern const std::u32string_view APPOINTMENT_CHARS;    // before 任: 担任, 现任 …
extern const std::u32string_view FUNCTION_WORD_CHARS;  // never a surname here
extern const std::u32string_view LAO_XIAO_WORD_CHARS;  // after 老 or 小: 小区, 老师 …
extern const std::u32string_view ZONG_WORD_CHARS;      // after 总: 总额, 总计 …
extern const std::u32string_view GONG_WORD_CHARS;      // after 工: 工作, 工程 …

// Hand-masked names, dotted names and attendance lines.
extern const std::u32string_view MASKED_NAME_FOLLOWERS;
extern const std::array<std::u32string_view, 15> MASKED_NAME_PARTY_WORDS;
extern const std::u32string_view TRANSLITERATION_CHARS;
extern const std::u32string_view NAME_SEPARATOR_DOTS;

// ---- Local places and organisations.

extern const std::u32string_view ESTATE_STOP_CHARS;
extern const std::array<std::u32string_view, 9> GENERIC_ESTATE_WORDS;
extern const std::u32string_view BANK_LEAD_IN_STOP_CHARS;
extern const std::array<std::string_view, 10> TRIBUNAL_STOP_PREFIXES;
extern const std::u32string_view VILLAGE_CUT_CHARS;
extern const std::u32string_view STREET_CUT_CHARS;
extern const std::array<std::string_view, 8> ADDRESS_PLACEHOLDER_VALUES;
extern const std::array<std::string_view, 29> LABELLED_ADDRESS_WORDS;

}  // namespace ostrel
