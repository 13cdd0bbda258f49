// Exact tests of UTF-8 text against constant word lists. Words are whole
// UTF-8 characters, so byte-wise substring and affix tests never match half
// a character.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

namespace ostrel {

using WordList = std::span<const std::string_view>;

inline bool is_listed(std::string_view text, WordList words) {
  for (std::string_view w : words) {
    if (text == w) return true;
  }
  return false;
}

inline bool contains_listed(std::string_view text, WordList words) {
  for (std::string_view w : words) {
    if (text.find(w) != std::string_view::npos) return true;
  }
  return false;
}

inline bool starts_with_listed(std::string_view text, WordList words) {
  for (std::string_view w : words) {
    if (text.starts_with(w)) return true;
  }
  return false;
}

inline bool ends_with_listed(std::string_view text, WordList words) {
  for (std::string_view w : words) {
    if (text.ends_with(w)) return true;
  }
  return false;
}

inline bool has_char_of(std::u32string_view chars, std::u32string_view set) {
  for (char32_t c : chars) {
    if (set.find(c) != std::u32string_view::npos) return true;
  }
  return false;
}

inline bool is_char_of(char32_t c, std::u32string_view set) {
  return c != 0 && set.find(c) != std::u32string_view::npos;
}

// Hash lookup for the longer lists that are asked once per candidate.
class WordSet {
 public:
  explicit WordSet(WordList words) : set_(words.begin(), words.end()) {
    for (std::string_view w : words) longest_ = w.size() > longest_ ? w.size() : longest_;
  }
  bool contains(std::string_view text) const { return text.size() <= longest_ && set_.count(text); }
  // Byte length of the longest entry: longer texts can skip the lookup.
  std::size_t longest() const { return longest_; }

 private:
  std::unordered_set<std::string_view> set_;
  std::size_t longest_ = 0;
};

}  // namespace ostrel
