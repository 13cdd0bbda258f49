// Exact tests of UTF-8 text against constant word lists. Words are whole
// UTF-8 characters, so byte-wise substring and affix tests never match half
// a character.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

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

// contains_listed for a list asked about many texts: the first characters
// of the words filter the text's positions, so a text is read once instead
// of once per word. Words and texts are UTF-8, so a word can only start at
// a position holding the same first character.
class WordFinder {
 public:
  explicit WordFinder(WordList words) {
    for (std::string_view w : words) {
      if (w.empty()) {
        has_empty_ = true;
        continue;
      }
      const uint32_t key = lead_key(w, 0);
      filter_bits_[slot(key) / 64] |= uint64_t{1} << (slot(key) % 64);
      words_.emplace_back(key, w);
    }
    std::stable_sort(words_.begin(), words_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  // Same answer as contains_listed(text, words).
  bool found_in(std::string_view text) const {
    if (has_empty_) return true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
      const uint32_t b = bytes[i];
      uint32_t key;
      if (b < 0x80) {
        key = 1u << 24 | b;
      } else if (b < 0xC0) {
        continue;  // no word starts with a continuation byte
      } else if (b < 0xE0 && i + 2 <= size) {
        key = 2u << 24 | uint32_t{bytes[i + 1]} << 8 | b;
      } else if (i + 3 <= size) {
        key = 3u << 24 | uint32_t{bytes[i + 2]} << 16 | uint32_t{bytes[i + 1]} << 8 | b;
        // A whole three-byte character: no word starts at its two
        // continuation bytes, so they are stepped over at once.
        if ((key & 0xC0C000u) == 0x808000u) {
          if (may_start(key) && found_at(text, i, key)) return true;
          i += 2;
          continue;
        }
      } else {
        key = lead_key(text, i);  // a character cut off by the end
      }
      if (may_start(key) && found_at(text, i, key)) return true;
    }
    return false;
  }

 private:
  bool may_start(uint32_t key) const {
    return (filter_bits_[slot(key) / 64] >> (slot(key) % 64) & 1) != 0;
  }
  // Whether a word whose first character reads `key` starts at byte i.
  bool found_at(std::string_view text, std::size_t i, uint32_t key) const {
    auto it = std::lower_bound(words_.begin(), words_.end(), key,
                               [](const auto& e, uint32_t k) { return e.first < k; });
    for (; it != words_.end() && it->first == key; ++it) {
      if (text.substr(i).starts_with(it->second)) return true;
    }
    return false;
  }

  // The bytes of the character starting at `i` (at most three of them),
  // with the count of bytes read on top; a character cut off by the end of
  // the text reads fewer bytes than any word's first character has.
  static uint32_t lead_key(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t want = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
    const std::size_t n = std::min(want, s.size() - i);
    uint32_t key = static_cast<uint32_t>(n) << 24;
    for (std::size_t k = 0; k < n; ++k) {
      key |= static_cast<uint32_t>(static_cast<unsigned char>(s[i + k])) << (8 * k);
    }
    return key;
  }
  static std::size_t slot(uint32_t key) { return (key * 0x9E3779B1u) >> 22; }

  std::vector<std::pair<uint32_t, std::string_view>> words_;  // by first character
  std::array<uint64_t, 16> filter_bits_{};                    // 1024 bits by slot
  bool has_empty_ = false;
};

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
