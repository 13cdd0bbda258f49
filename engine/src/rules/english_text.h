// Entities written in Latin script: names, companies, courts, street
// addresses, international phones and labelled identifiers, in English
// passages and in English fragments inside Chinese text. The block itself
// (detect_english) is declared with the other blocks in rules/blocks.h.
#pragma once

#include <string_view>

namespace ostrel {

// Whether an ASCII word (any letter case) is one pinyin syllable or two
// syllables written together ("xiao", "xiaoming").
bool is_pinyin_word(std::string_view word);

// A street address with its house number (221B Baker Street, London NW1
// 6XE), tried only where street_address_starts says one can begin.
inline constexpr std::string_view STREET_ADDRESS_PATTERN =
    R"re(\b(?:(?:No\.?|Plot|Lot)[ \t]*)?(?:(?:Flat|Apt\.?|Suite|Unit|Room|Rm\.?)[ \t]*[0-9A-Z]+[,\s]+)?\d{1,6}[A-Z]?,?[ \t]+(?:[A-Z][A-Za-z'\-]*[ \t]+){1,4}(?:Street|St\.?|Road|Rd\.?|Avenue|Ave\.?|Boulevard|Blvd\.?|Lane|Ln\.?|Drive|Dr\.?|Way|Parkway|Pkwy|Court|Ct\.?|Place|Pl\.?|Square|Sq\.?|Terrace|Highway|Hwy)\b(?:[,\s]+(?:(?:Flat|Apt\.?|Suite|Unit|Floor|Fl\.?|Room|Rm\.?|#)[ \t]*[0-9A-Z\-]+))?(?:,[ \t]*[A-Z][A-Za-z '\-]{1,30}){0,4}(?:,?[ \t]*[A-Z]{2}[ \t]+\d{5}(?:-\d{4})?|,?[ \t]*[A-Z]{1,2}\d[A-Z\d]?[ \t]+\d[A-Z]{2}|,?[ \t]*\d{4,6})?)re";

}  // namespace ostrel
