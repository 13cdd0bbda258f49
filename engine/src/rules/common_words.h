// Ordinary words of Chinese and English, for telling a name from a word:
// Chinese words of two or three Han characters from a frequency list whose
// name entries were left out, and English words in any case and with their
// common endings (Labels, Heading).
#pragma once

#include <string_view>

namespace ostrel {

bool is_common_chinese_word(std::u32string_view word);
bool is_common_english_word(std::u32string_view word);
// Only the frequent part of the Chinese list (words a name seldom cuts).
bool is_frequent_chinese_word(std::u32string_view word);

}  // namespace ostrel
