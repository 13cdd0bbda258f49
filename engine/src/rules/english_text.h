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

}  // namespace ostrel
