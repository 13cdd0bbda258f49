// Exact tests of UTF-8 text against constant word lists. Words are whole
// UTF-8 characters, so byte-wise substring and affix tests never match half
// a character.
#pragma once

#include <array>
#include <bitset>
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
// Most texts asked about are no entry at all; a table of the last bytes
// that entries of each short length end with turns most of them away
// before any hashing.
class WordSet {
 public:
  explicit WordSet(WordList words) : set_(words.begin(), words.end()) {
    for (std::string_view w : words) {
      longest_ = w.size() > longest_ ? w.size() : longest_;
      if (w.size() < kShapeLengths) endings_[w.size()].set(last_byte(w));
    }
  }
  bool contains(std::string_view text) const {
    if (text.size() > longest_) return false;
    if (text.size() < kShapeLengths && !endings_[text.size()].test(last_byte(text))) return false;
    return set_.count(text) != 0;
  }
  // Byte length of the longest entry: longer texts can skip the lookup.
  std::size_t longest() const { return longest_; }

 private:
  static constexpr std::size_t kShapeLengths = 48;
  static unsigned char last_byte(std::string_view w) {
    return w.empty() ? 0 : static_cast<unsigned char>(w.back());
  }

  std::unordered_set<std::string_view> set_;
  std::size_t longest_ = 0;
  std::array<std::bitset<256>, kShapeLengths> endings_{};
};

}  // namespace ostrel
