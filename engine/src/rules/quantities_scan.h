// Match walking for patterns that can only start on a few characters.
//
// With Unicode classes the regular-expression engine cannot rule out any
// non-ASCII character as the start of a "\d", so a pattern that begins with
// a digit tries a match at every Chinese character. When the caller knows
// which characters can start a match, trying only those positions gives the
// same successive non-overlapping matches at a fraction of the cost.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/regex.h"
#include "text/text_view.h"
#include "text/unicode.h"

namespace ostrel {

// A decimal digit of any script, with the common cases answered without a
// table lookup.
inline bool may_be_decimal_digit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  if (c < 0x660 || (c >= 0x4E00 && c <= 0x9FFF)) return false;
  return is_decimal_digit(c);
}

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

// A fixed set of characters, tested on every character of a text.
class CharSet {
 public:
  explicit CharSet(std::u32string chars) : sorted_(std::move(chars)) {
    std::sort(sorted_.begin(), sorted_.end());
  }
  bool contains(char32_t c) const {
    if (sorted_.empty() || c < sorted_.front() || c > sorted_.back()) return false;
    return std::binary_search(sorted_.begin(), sorted_.end(), c);
  }

 private:
  std::u32string sorted_;
};

// The character positions of a view whose character passes `may_start`.
template <typename Pred>
std::vector<std::size_t> start_positions(const TextView& view, Pred may_start) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < view.size(); ++i)
    if (may_start(view.chars[i])) positions.push_back(i);
  return positions;
}

// Calls f(match) for the successive non-overlapping matches of a pattern
// in the view's text, like Regex::for_each, trying only the given start
// positions (ascending character positions). `anchored` is the pattern
// compiled from single_attempt_pattern; every position where a match can begin
// must be among `starts`, and the pattern must not match the empty text.
template <typename F>
void for_each_match_starting(const Regex& anchored, const TextView& view,
                             std::span<const std::size_t> starts, F&& f) {
  Match m;
  std::size_t next_free = 0;
  for (std::size_t i : starts) {
    if (i < next_free) continue;
    const std::size_t at = view.byte_at_char(i);
    if (!anchored.search(view.text, at, m) || m.start() != at || m.empty()) continue;
    f(static_cast<const Match&>(m));
    next_free = view.char_at_byte(m.end());
  }
}

}  // namespace ostrel
