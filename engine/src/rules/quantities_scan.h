// Match walking for patterns that can only start on a few characters.
//
// With Unicode classes the regular-expression engine cannot rule out any
// non-ASCII character as the start of a "\d", so a pattern that begins with
// a digit tries a match at every Chinese character. When the caller knows
// which characters can start a match, trying only those positions gives the
// same successive non-overlapping matches at a fraction of the cost.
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
    if (c < kPlane) return bits_.test(c);
    return std::binary_search(beyond_.begin(), beyond_.end(), c);
  }

 private:
  static constexpr std::size_t kPlane = 0x10000;
  std::bitset<kPlane> bits_;
  std::u32string beyond_;
};

// Whether a pattern that starts with "\b" and a word character can start
// after `prev`: not after a letter, a number or "_" (all word characters
// of the pattern dialect).
inline bool is_boundary_after(char32_t prev) {
  if (prev < 0x80) return !is_ascii_alnum(prev) && prev != U'_';
  return !is_alphanumeric(prev);
}

// Character positions of start candidates; texts stay below 4 GiB (the
// view's own tables are 32-bit).
using StartPosition = uint32_t;

// The character positions of a view whose character passes `may_start`.
template <typename Pred>
std::vector<StartPosition> start_positions(const TextView& view, Pred may_start) {
  std::vector<StartPosition> positions;
  for (std::size_t i = 0; i < view.size(); ++i)
    if (may_start(view.chars[i])) positions.push_back(static_cast<StartPosition>(i));
  return positions;
}

// The same for a pattern that starts with "\b" and a word character:
// positions after a word character are left out.
template <typename Pred>
std::vector<StartPosition> boundary_start_positions(const TextView& view, Pred may_start) {
  std::vector<StartPosition> positions;
  for (std::size_t i = 0; i < view.size(); ++i)
    if (may_start(view.chars[i]) && (i == 0 || is_boundary_after(view.chars[i - 1])))
      positions.push_back(static_cast<StartPosition>(i));
  return positions;
}

// Calls f(match) for the successive non-overlapping matches of a pattern
// in the view's text, like Regex::for_each, trying only the given start
// positions (ascending character positions). `anchored` is the pattern
// compiled from single_attempt_pattern; every position where a match can begin
// must be among `starts`, and the pattern must not match the empty text.
template <typename F>
void for_each_match_starting(const Regex& anchored, const TextView& view,
                             std::span<const StartPosition> starts, F&& f) {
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

inline bool is_chinese_numeral(char32_t c) {
  static const CharSet numerals(U"零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟萬");
  return numerals.contains(c);
}

// Where the quantity patterns can start: they begin
// with a digit, a sign, a Chinese numeral or an English month.
//
// Inside a run of digits only the last three digits can start a match (a
// thousands group such as 234,567 after a stray 1, or a day such as 12月
// after other digits); every other pattern refuses to start after a digit.
// Listing only those keeps a long digit run from costing one attempt per
// digit and pattern.
struct QuantityStarts {
  std::vector<StartPosition> digits;
  std::vector<StartPosition> digits_and_signs;
  std::vector<StartPosition> numerals;
  std::vector<StartPosition> digits_and_numerals;
  std::vector<StartPosition> boundary_digits;  // digits where "\b" can hold
  std::vector<StartPosition> english_dates;    // digits and month initials after "\b"

  explicit QuantityStarts(const TextView& view) {
    const std::size_t n = view.size();
    std::size_t i = 0;
    while (i < n) {
      char32_t c = view.chars[i];
      bool boundary = i == 0 || is_boundary_after(view.chars[i - 1]);
      if (may_be_decimal_digit(c)) {
        std::size_t run_end = i + 1;
        while (run_end < n && may_be_decimal_digit(view.chars[run_end])) ++run_end;
        if (boundary) {
          boundary_digits.push_back(static_cast<StartPosition>(i));
          english_dates.push_back(static_cast<StartPosition>(i));
        }
        for (std::size_t k = i; k < run_end; ++k) {
          if (k != i && k + 3 < run_end) continue;
          digits.push_back(static_cast<StartPosition>(k));
          digits_and_signs.push_back(static_cast<StartPosition>(k));
          digits_and_numerals.push_back(static_cast<StartPosition>(k));
        }
        i = run_end;
        continue;
      }
      if (c == U'+' || c == U'-') {
        digits_and_signs.push_back(static_cast<StartPosition>(i));
      } else if (is_chinese_numeral(c)) {
        numerals.push_back(static_cast<StartPosition>(i));
        digits_and_numerals.push_back(static_cast<StartPosition>(i));
      } else if (boundary && (c == U'J' || c == U'F' || c == U'M' || c == U'A' || c == U'S' ||
                              c == U'O' || c == U'N' || c == U'D')) {
        english_dates.push_back(static_cast<StartPosition>(i));
      }
      ++i;
    }
  }
};

}  // namespace ostrel
