// Match walking for patterns that can only start at a few places.
//
// With Unicode classes the regular-expression engine can rule out few
// non-ASCII characters as the start of a match, so a pattern that begins
// with a digit, a surname or a label word is tried at every Chinese
// character. When the caller knows where a match can start, trying only
// there gives the same successive non-overlapping matches at a fraction of
// the cost. Every walk here goes through one loop, for_each_match_starting.
#pragma once

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/regex.h"
#include "text/text_view.h"
#include "text/unicode.h"

namespace ostrel {

// The pattern made to match only where the search starts. Compiled like
// this, rather than searched with an anchoring option, it keeps the
// engine's compiled machine code. The start-up optimisations are off: they
// look ahead through the rest of the text for a character the match needs,
// which for one anchored attempt can cost the whole remaining text.
inline std::string single_attempt_pattern(std::string_view pattern) {
  std::string out = "(*NO_START_OPT)\\G(?:";
  out.append(pattern);
  out.push_back(')');
  return out;
}

// A fixed set of characters, tested on every character of a text: a bit
// per character of the Basic Multilingual Plane, a sorted list beyond it.
class CharSet {
 public:
  explicit CharSet(std::u32string_view chars) {
    for (char32_t c : chars) {
      if (c < kPlane)
        bits_.set(c);
      else
        beyond_.push_back(c);
    }
    std::sort(beyond_.begin(), beyond_.end());
  }
  bool contains(char32_t c) const {
    if (c < kPlane) return bits_[c];
    return std::binary_search(beyond_.begin(), beyond_.end(), c);
  }

 private:
  static constexpr std::size_t kPlane = 0x10000;
  std::bitset<kPlane> bits_;
  std::u32string beyond_;
};

// The characters a pattern can start with.
using StartChars = CharSet;

// Character positions of start candidates; texts stay below 4 GiB (the
// view's own tables are 32-bit).
using StartPosition = uint32_t;

// The character positions of a view whose character passes `starts_here`.
template <typename Pred>
std::vector<StartPosition> start_positions(const TextView& view, Pred starts_here) {
  std::vector<StartPosition> positions;
  for (std::size_t i = 0; i < view.size(); ++i)
    if (starts_here(view.chars[i])) positions.push_back(static_cast<StartPosition>(i));
  return positions;
}

// The character positions from which a match can begin when every match
// holds a character passing `is_anchor` between `near` and `far` characters
// after its start (both inclusive): the positions with such a character at
// that distance. Each position is listed once, in ascending order.
template <typename Anchor>
std::vector<StartPosition> positions_before_anchors(const TextView& view, Anchor is_anchor,
                                                    std::size_t near, std::size_t far) {
  std::vector<StartPosition> positions;
  std::size_t next = 0;  // first position not listed yet
  for (std::size_t a = near; a < view.size(); ++a) {
    if (!is_anchor(view.chars[a])) continue;
    for (std::size_t s = std::max(next, a >= far ? a - far : 0); s <= a - near; ++s)
      positions.push_back(static_cast<StartPosition>(s));
    next = a - near + 1;
  }
  return positions;
}

// The positions of `starts` (ascending) with a position of `marks`
// (ascending) at most `far` characters on: where a match can begin when
// every match holds a mark within its first far + 1 characters.
inline std::vector<StartPosition> starts_before_marks(std::span<const StartPosition> starts,
                                                      std::span<const StartPosition> marks,
                                                      std::size_t far) {
  std::vector<StartPosition> kept;
  std::size_t next = 0;  // first mark not before the current start
  for (StartPosition s : starts) {
    while (next < marks.size() && marks[next] < s) ++next;
    if (next == marks.size()) break;
    if (marks[next] - s <= far) kept.push_back(s);
  }
  return kept;
}

// Calls f(match) for the successive non-overlapping matches of a pattern
// in the view's text, like Regex::for_each, trying only the given start
// positions (ascending character positions). `anchored` is the pattern
// compiled from single_attempt_pattern; every position where a match can
// begin must be among `starts`, and empty matches are not reported.
//
// `next_free` is the first position a match may begin at: matches found
// from earlier parts of a start list end there, and it is moved past each
// match found here, so that a list walked in parts gives the matches of the
// whole list.
template <typename F>
void for_each_match_starting(const Regex& anchored, const TextView& view,
                             std::span<const StartPosition> starts, std::size_t& next_free, F&& f) {
  Match m;
  for (std::size_t i : starts) {
    if (i < next_free) continue;
    const std::size_t at = view.byte_at_char(i);
    if (!anchored.search(view.text, at, m) || m.start() != at || m.empty()) continue;
    f(static_cast<const Match&>(m));
    next_free = view.char_at_byte(m.end());
  }
}

template <typename F>
void for_each_match_starting(const Regex& anchored, const TextView& view,
                             std::span<const StartPosition> starts, F&& f) {
  std::size_t next_free = 0;
  for_each_match_starting(anchored, view, starts, next_free, f);
}

// The same, trying the positions whose character is one of `starts`.
template <typename F>
void for_each_match_at_starts(const TextView& view, const Regex& anchored, const StartChars& starts,
                              F&& f) {
  const auto positions = start_positions(view, [&](char32_t c) { return starts.contains(c); });
  for_each_match_starting(anchored, view, positions, f);
}

// Whether a character of `anchors` stands between `near` and `far`
// characters after `pos` (both inclusive).
inline bool has_anchor_within(const TextView& view, std::size_t pos, const CharSet& anchors,
                              std::size_t near, std::size_t far) {
  for (std::size_t j = pos + near; j <= pos + far && j < view.size(); ++j)
    if (anchors.contains(view.chars[j])) return true;
  return false;
}

// The same, for a pattern that starts with a character of `starts` and
// holds a character of `anchors` between `near` and `far` characters on.
template <typename F>
void for_each_match_at_starts_near(const TextView& view, const Regex& anchored,
                                   const StartChars& starts, const CharSet& anchors,
                                   std::size_t near, std::size_t far, F&& f) {
  std::vector<StartPosition> positions;
  for (std::size_t i = 0; i < view.size(); ++i)
    if (starts.contains(view.chars[i]) && has_anchor_within(view, i, anchors, near, far))
      positions.push_back(static_cast<StartPosition>(i));
  for_each_match_starting(anchored, view, positions, f);
}

}  // namespace ostrel
