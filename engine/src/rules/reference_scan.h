// A faster walk for patterns that begin with one of a few known words: the
// engine is started only where such a word can begin.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pattern/regex.h"
#include "text/text_view.h"

namespace ostrel {

// The characters with which the words of a "|"-separated list begin (Basic
// Multilingual Plane only, which is where every list word begins).
class StartChars {
 public:
  explicit StartChars(std::string_view bar_list);
  bool has(char32_t c) const { return c < 0x10000 && ((bits_[c >> 6] >> (c & 63)) & 1); }

 private:
  std::array<uint64_t, 0x10000 / 64> bits_{};
};

// Walks the successive non-overlapping matches of `re` over the view's text,
// as Regex::for_each does, for a pattern whose every match begins with a
// character of `starts`. The pattern must begin with \G: it is tried only at
// those positions (with the whole text around them, so neighbour tests see
// the real text), and so gives the same matches as a full walk.
template <typename F>
void for_each_match_from(const TextView& view, const Regex& re, const StartChars& starts, F&& f) {
  std::size_t n = view.size();
  Match m;
  std::size_t i = 0;
  while (i < n) {
    if (!starts.has(view.chars[i]) || !re.search(view.text, view.byte_at_char(i), m)) {
      ++i;
      continue;
    }
    f(static_cast<const Match&>(m));
    std::size_t end = view.char_at_byte(m.end());
    i = end > i ? end : i + 1;
  }
}

}  // namespace ostrel
