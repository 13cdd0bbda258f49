// Entities written in Latin script: names, companies, courts, street
// addresses, international phones and labelled identifiers, in English
// passages and in English fragments inside Chinese text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "rules/blocks.h"
#include "rules/match_walk.h"

namespace ostrel {

// The ASCII capitals of a view's text: their character positions
// (ascending) and, at the same index, their byte offsets. The English
// start functions look at the bytes around each capital, so that they do
// not read the view's characters, four bytes each, all over a large text.
struct LatinCapitals {
  std::vector<StartPosition> positions;
  std::vector<uint32_t> bytes;
};

LatinCapitals latin_capitals(const TextView& view);

// Whether an ASCII word (any letter case) is one pinyin syllable or two
// syllables written together ("xiao", "xiaoming").
bool is_pinyin_word(std::string_view word);

// One match of the given-name pattern ([A-Z][a-z]+, then optionally a
// blank and a name word such as Smith, Jean-Luc or O'Brien), as byte
// offsets; second_start is kNoPos without the name word.
struct GivenNameMatch {
  std::size_t start;
  std::size_t first_end;
  std::size_t second_start;
  std::size_t end;
};

// The successive matches of the given-name pattern in the view's text,
// found by a hand scan (the pattern is ASCII only) from the positions of its
// ASCII capitals (ascending).
std::vector<GivenNameMatch> given_name_matches(const TextView& view, const LatinCapitals& capitals);

// A romanised Chinese name, either order (Wang Xiaoming, Xiaoming Wang).
inline constexpr std::string_view ROMANISED_NAME_PATTERN =
    R"(\b([A-Z][a-z]{1,11})[ \t]([A-Z][a-z]{1,11})\b)";

// Where ROMANISED_NAME_PATTERN can match, from the given-name matches of
// the view's text: at a word of 1-11 lowercase letters after its capital,
// followed by a blank and a capital.
std::vector<StartPosition> romanised_name_starts(const TextView& view,
                                                 const std::vector<GivenNameMatch>& given);

// A street address with its house number (221B Baker Street, London NW1
// 6XE), tried only where street_address_starts says one can begin.
inline constexpr std::string_view STREET_ADDRESS_PATTERN =
    R"re(\b(?:(?:No\.?|Plot|Lot)[ \t]*)?(?:(?:Flat|Apt\.?|Suite|Unit|Room|Rm\.?)[ \t]*[0-9A-Z]+[,\s]+)?\d{1,6}[A-Z]?,?[ \t]+(?:[A-Z][A-Za-z'\-]*[ \t]+){1,4}(?:Street|St\.?|Road|Rd\.?|Avenue|Ave\.?|Boulevard|Blvd\.?|Lane|Ln\.?|Drive|Dr\.?|Way|Parkway|Pkwy|Court|Ct\.?|Place|Pl\.?|Square|Sq\.?|Terrace|Highway|Hwy)\b(?:[,\s]+(?:(?:Flat|Apt\.?|Suite|Unit|Floor|Fl\.?|Room|Rm\.?|#)[ \t]*[0-9A-Z\-]+))?(?:,[ \t]*[A-Z][A-Za-z '\-]{1,30}){0,4}(?:,?[ \t]*[A-Z]{2}[ \t]+\d{5}(?:-\d{4})?|,?[ \t]*[A-Z]{1,2}\d[A-Z\d]?[ \t]+\d[A-Z]{2}|,?[ \t]*\d{4,6})?)re";

// The English patterns that begin with a capitalised word of a list, and
// where each can match, from the positions of the view's ASCII capitals
// (ascending): at the capitals followed by the second letter of a listed
// word.
// Mr. John Smith, Dr J. Watson.
std::string_view english_title_pattern();
std::vector<StartPosition> title_name_starts(const TextView& view, const LatinCapitals& capitals);
// Name: John Smith, Attn: Mary Brown.
std::string_view english_label_pattern();
std::vector<StartPosition> english_label_starts(const TextView& view,
                                                const LatinCapitals& capitals);
// HCA 1234/2020.
inline constexpr std::string_view HONG_KONG_CASE_PATTERN =
    R"(\b(?:HCA|HCMP|HCAL|HCCW|HCB|HCCC|HCMA|CACV|CACC|CAMP|FACV|FACC|DCCJ|DCEC|DCCC|LBTC|HCPI|DCPI)[ \t]?\d{1,6}/(?:19|20)\d{2}\b)";
std::vector<StartPosition> hong_kong_case_starts(const TextView& view,
                                                 const LatinCapitals& capitals);

// An English name after a Chinese label or before a Chinese title
// (联系人：John Smith, John Smith先生), and where it can match.
std::string_view chinese_name_word_pattern();
std::vector<StartPosition> chinese_name_word_starts(const TextView& view,
                                                    const LatinCapitals& capitals);

// A company or an institution, with its legal-form suffix.
inline constexpr std::string_view COMPANY_PATTERN =
    R"(\b(?:[A-Z][A-Za-z0-9&'\-]{0,63}[ \t]+){0,5}[A-Z][A-Za-z0-9&'\-]{0,63},?[ \t]+(?:Co\.,?[ \t]?Ltd\.?|Company Limited|Corporation|Incorporated|Limited|Pte\.?[ \t]?Ltd\.?|Pty\.?[ \t]?Ltd\.?|Co\.|Ltd\.?|Inc\.?|Corp\.?|LLC|L\.L\.C\.|LLP|PLC|plc|GmbH|AG|S\.A\.|B\.V\.|Holdings|Group|Bank|University|College|Hospital|Law Firm))";

// Where COMPANY_PATTERN can match, from the positions of the view's ASCII
// capitals (ascending).
std::vector<StartPosition> company_starts(const TextView& view, const LatinCapitals& capitals);

RuleBlock detect_english;

}  // namespace ostrel
