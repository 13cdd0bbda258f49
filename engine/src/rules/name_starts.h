// Start positions of the name patterns, narrower than their first
// character: the first two characters of a listed word, or a start
// character with a needed character a few characters on, found in one
// linear walk.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/match_walk.h"
#include "rules/rule_context.h"
#include "text/text_helpers.h"
#include "text/text_view.h"
#include "text/unicode.h"

namespace ostrel {

// A character set tested on every character of a text: one load per
// character of the Basic Multilingual Plane, the set itself beyond it (the
// set must outlive the table).
class CharTable {
 public:
  explicit CharTable(const CharSet& set) : set_(&set), table_(kPlane) {
    for (char32_t c = 0; c < kPlane; ++c) table_[c] = set.contains(c) ? 1 : 0;
  }
  bool contains(char32_t c) const { return c < kPlane ? table_[c] != 0 : set_->contains(c); }

 private:
  static constexpr char32_t kPlane = 0x10000;
  const CharSet* set_;
  std::vector<uint8_t> table_;
};

// surname_start_chars as a table.
inline const CharTable& surname_start_table() {
  static const CharTable table(surname_start_chars());
  return table;
}

// The words of a bar list (plain words, no pattern pieces) by their first
// two characters: a position can begin a word only when its character and
// the next one begin one. A flat table answers for the first character in
// one load.
class WordStarts {
 public:
  explicit WordStarts(std::string_view bar_list) : first_(kPlane, kNone), second_(kPlane, 0) {
    for (std::string_view w : split_bar_list(bar_list)) {
      std::u32string chars = chars_from_utf8(w);
      if (chars.empty()) continue;
      if (chars.size() == 1)
        alone_.push_back(chars[0]);
      else
        pairs_.emplace_back(chars[0], chars[1]);
      if (chars.size() > 1 && chars[1] < kPlane) second_[chars[1]] = 1;
      if (chars.size() > 1 && chars[1] >= kPlane) beyond_ = true;
      if (chars[0] < kPlane)
        first_[chars[0]] = chars.size() == 1 ? kAlone : std::max(first_[chars[0]], kPair);
      else
        beyond_ = true;
    }
    std::sort(alone_.begin(), alone_.end());
    std::sort(pairs_.begin(), pairs_.end());
  }

  // Whether a listed word can begin at `i`.
  bool at(const TextView& view, std::size_t i) const {
    const std::u32string_view chars = view.chars;
    const char32_t c = chars[i];
    const uint8_t kind = c < kPlane ? first_[c] : beyond_ ? kPair : kNone;
    if (kind == kNone) return false;
    return kind == kAlone || pair_at(chars, i);
  }

  // The positions of the view where a listed word can begin.
  std::vector<StartPosition> positions(const TextView& view) const {
    std::vector<StartPosition> found;
    const std::u32string_view chars = view.chars;
    const uint8_t* first = first_.data();
    const std::size_t n = chars.size();
    for (std::size_t i = 0; i < n; ++i) {
      const char32_t c = chars[i];
      const uint8_t kind = c < kPlane ? first[c] : beyond_ ? kPair : kNone;
      if (kind == kNone) continue;
      if (kind == kAlone || pair_at(chars, i)) found.push_back(static_cast<StartPosition>(i));
    }
    return found;
  }

 private:
  static constexpr char32_t kPlane = 0x10000;
  static constexpr uint8_t kNone = 0;
  static constexpr uint8_t kPair = 1;   // begins a word of two characters or more
  static constexpr uint8_t kAlone = 2;  // is a word of its own

  bool pair_at(std::u32string_view chars, std::size_t i) const {
    if (beyond_ && std::binary_search(alone_.begin(), alone_.end(), chars[i])) return true;
    if (i + 1 >= chars.size()) return false;
    const char32_t next = chars[i + 1];
    if (!beyond_ && (next >= kPlane || second_[next] == 0)) return false;
    return std::binary_search(pairs_.begin(), pairs_.end(), std::pair(chars[i], next));
  }

  std::vector<uint8_t> first_;
  std::vector<uint8_t> second_;  // whether a word has the character second
  bool beyond_ = false;  // some word has its first or second character beyond the plane
  std::u32string alone_;
  std::vector<std::pair<char32_t, char32_t>> pairs_;
};

// The positions whose character passes `is_start` and that have a
// position passing `is_anchor` between `near` and `far` characters on
// (both inclusive), ascending: the same as testing each start with
// has_anchor_within, but every character is tested as an anchor once at
// most, and only inside the window of some start.
template <typename Start, typename Anchor>
std::vector<StartPosition> starts_with_anchor_near(const TextView& view, Start is_start,
                                                   Anchor is_anchor, std::size_t near,
                                                   std::size_t far) {
  std::vector<StartPosition> positions;
  const std::u32string_view chars = view.chars;
  const std::size_t n = chars.size();
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t tested = 0;      // the positions below have been tested
  std::size_t last = kNone;    // the last anchor among them
  for (std::size_t i = 0; i < n; ++i) {
    if (!is_start(chars[i])) continue;
    const std::size_t lo = i + near;
    const std::size_t hi = std::min(i + far + 1, n);  // one past the window
    for (std::size_t j = std::max(tested, lo); j < hi; ++j)
      if (is_anchor(j)) last = j;
    tested = std::max(tested, hi);
    if (last != kNone && last >= lo && last < hi) positions.push_back(static_cast<StartPosition>(i));
  }
  return positions;
}

}  // namespace ostrel
