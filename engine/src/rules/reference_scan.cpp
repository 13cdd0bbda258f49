/*
 * Finds where the words of a "|"-separated list can begin in a text. The list is split into words,
 * and three things are kept: the set of first characters, the set of first characters of
 * one-character words, and a hash table of the first two characters of longer words. at() checks a
 * position against these in that order. positions() runs at() over a whole view.
 */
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

// A char32_t code point fits in 21 bits, so bit 63 stays free for kUsed, and a used key is never
// 0.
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

namespace {

// Multiplicative hashing: the product's top (64 - shift) bits pick a slot in a table of 2^(64 -
// shift) slots.
std::size_t pair_slot(uint64_t key, unsigned shift) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
}

}  // namespace

WordStarts::WordStarts(std::string_view bar_list)
    : firsts_(first_chars_of(list_words(bar_list), false)),
      singles_(first_chars_of(list_words(bar_list), true)) {
  std::vector<uint64_t> keys;
  for (const std::u32string& w : list_words(bar_list))
    if (w.size() >= 2) keys.push_back(pair_key(w[0], w[1]) | kUsed);
  // The table has at least 16 slots and at least four times as many slots as keys. For example, 5
  // keys give 20, so log becomes 5 and the table has 32 slots.
  unsigned log = 4;
  while ((std::size_t{1} << log) < keys.size() * 4) ++log;
  shift_ = 64 - log;
  mask_ = (std::size_t{1} << log) - 1;
  pairs_.assign(std::size_t{1} << log, 0);
  for (const uint64_t key : keys) {
    std::size_t slot = pair_slot(key, shift_);
    while (pairs_[slot] != 0 && pairs_[slot] != key) slot = (slot + 1) & mask_;
    pairs_[slot] = key;
  }
}

bool WordStarts::at(std::u32string_view chars, std::size_t i) const {
  const char32_t c = chars[i];
  if (!firsts_.contains(c)) return false;
  if (singles_.contains(c)) return true;
  // A word of two or more characters needs a following character, so the last position of the text
  // cannot start one.
  if (i + 1 >= chars.size()) return false;
  const uint64_t key = pair_key(c, chars[i + 1]) | kUsed;
  // The probe always ends, because the table is at most a quarter full and so always has empty
  // slots.
  for (std::size_t slot = pair_slot(key, shift_);; slot = (slot + 1) & mask_) {
    const uint64_t k = pairs_[slot];
    if (k == key) return true;
    if (k == 0) return false;
  }
}

std::vector<StartPosition> WordStarts::positions(const TextView& view) const {
  std::vector<StartPosition> found;
  const std::u32string_view chars = view.chars;
  for (std::size_t i = 0; i < chars.size(); ++i)
    if (firsts_.contains(chars[i]) && at(chars, i)) found.push_back(static_cast<StartPosition>(i));
  return found;
}

}  // namespace ostrel
