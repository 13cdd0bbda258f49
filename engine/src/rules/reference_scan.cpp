#include "rules/reference_scan.h"

#include <algorithm>
#include <string>

#include "text/unicode.h"

namespace ostrel {

namespace {

// The words of a "|"-separated list as characters, empty words left out.
std::vector<std::u32string> list_words(std::string_view bar_list) {
  std::vector<std::u32string> words(1);
  std::size_t i = 0;
  while (i < bar_list.size()) {
    char32_t c = decode_utf8(bar_list, i);
    if (c == U'|')
      words.emplace_back();
    else
      words.back().push_back(c);
  }
  std::erase_if(words, [](const std::u32string& w) { return w.empty(); });
  return words;
}

std::u32string first_chars_of(const std::vector<std::u32string>& words, bool singles_only) {
  std::u32string out;
  for (const std::u32string& w : words)
    if (!singles_only || w.size() == 1) out.push_back(w[0]);
  return out;
}

uint64_t pair_key(char32_t first, char32_t second) {
  return static_cast<uint64_t>(first) << 32 | second;
}

}  // namespace

StartChars word_start_chars(std::string_view bar_list) {
  return StartChars(word_first_chars(bar_list));
}

std::u32string word_first_chars(std::string_view bar_list) {
  return first_chars_of(list_words(bar_list), false);
}

WordStarts::WordStarts(std::string_view bar_list)
    : firsts_(first_chars_of(list_words(bar_list), false)),
      singles_(first_chars_of(list_words(bar_list), true)) {
  for (const std::u32string& w : list_words(bar_list))
    if (w.size() >= 2) pairs_.push_back(pair_key(w[0], w[1]));
  std::sort(pairs_.begin(), pairs_.end());
  pairs_.erase(std::unique(pairs_.begin(), pairs_.end()), pairs_.end());
}

bool WordStarts::at(std::u32string_view chars, std::size_t i) const {
  const char32_t c = chars[i];
  if (!firsts_.contains(c)) return false;
  if (singles_.contains(c)) return true;
  return i + 1 < chars.size() &&
         std::binary_search(pairs_.begin(), pairs_.end(), pair_key(c, chars[i + 1]));
}

std::vector<StartPosition> WordStarts::positions(const TextView& view) const {
  std::vector<StartPosition> found;
  const std::u32string_view chars = view.chars;
  for (std::size_t i = 0; i < chars.size(); ++i)
    if (firsts_.contains(chars[i]) && at(chars, i)) found.push_back(static_cast<StartPosition>(i));
  return found;
}

}  // namespace ostrel
