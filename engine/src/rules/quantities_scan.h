// Start positions of the quantity and English patterns, walked with
// for_each_match_starting (rules/match_walk.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "pattern/regex.h"
#include "rules/blocks.h"
#include "rules/match_walk.h"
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

// Whether a pattern that starts with "\b" and a word character can start
// after `prev`: not after a letter, a number or "_" (all word characters
// of the pattern dialect).
inline bool is_boundary_after(char32_t prev) {
  if (prev < 0x80) return !is_ascii_alnum(prev) && prev != U'_';
  if (prev >= 0x4E00 && prev <= 0x9FA5)
    return false;  // ideographs of every Unicode version are letters
  return !is_alphanumeric(prev);
}

// The character positions of a view whose character passes `may_start`,
// for a pattern that starts with "\b" and a word character: positions
// after a word character are left out.
template <typename Pred>
std::vector<StartPosition> boundary_start_positions(const TextView& view, Pred may_start) {
  std::vector<StartPosition> positions;
  for (std::size_t i = 0; i < view.size(); ++i)
    if (may_start(view.chars[i]) && (i == 0 || is_boundary_after(view.chars[i - 1])))
      positions.push_back(static_cast<StartPosition>(i));
  return positions;
}

inline bool is_chinese_numeral(char32_t c) {
  static const CharSet numerals(U"零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟萬");
  return numerals.contains(c);
}

// What a character can begin, for the quantity walk: bits of
// QuantityStartClass, from one table lookup per character of the Basic
// Multilingual Plane.
enum QuantityStartClass : uint8_t {
  kMayBeDigit = 1,     // may_be_decimal_digit
  kSign = 2,           // + or -
  kNumeral = 4,        // is_chinese_numeral
  kMonthInitial = 8,   // first letter of an English month
  kCurrencyLead = 16,  // first character of a currency sign or code
};

// The classes of the characters of the plane, by character.
inline const std::vector<uint8_t>& quantity_start_classes() {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(0x10000, 0);
    for (char32_t k = 0; k < 0x10000; ++k) {
      uint8_t bits = 0;
      if (may_be_decimal_digit(k)) bits |= kMayBeDigit;
      if (k == U'+' || k == U'-') bits |= kSign;
      if (is_chinese_numeral(k)) bits |= kNumeral;
      if (k == U'J' || k == U'F' || k == U'M' || k == U'A' || k == U'S' || k == U'O' || k == U'N' ||
          k == U'D')
        bits |= kMonthInitial;
      t[k] = bits;
    }
    for (char32_t k : std::u32string_view(U"人RCUH￥¥$€£")) t[k] |= kCurrencyLead;
    return t;
  }();
  return table;
}

inline uint8_t quantity_start_class(char32_t c) {
  if (c < 0x10000) return quantity_start_classes()[c];
  return may_be_decimal_digit(c) ? kMayBeDigit : 0;
}

// Whether `c` can be a digit or a space for the Unicode "\d" and "\s", with
// room to spare: ASCII digits and controls, the ideographic space and
// everything outside the CJK blocks.
inline bool may_be_digit_or_space(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || c <= 0x20;
  return c < 0x2E80 || c >= 0xA000 || c == 0x3000;
}

// What a pattern needs after its leading number: it starts with digits,
// spaces and characters of `extra` and must then go on with a character of
// `needed` (a unit, a currency word, a percent sign). Only the starts where
// that holds are tried.
class NumberThen {
 public:
  NumberThen(std::u32string_view extra, std::u32string_view needed)
      : extra_chars_(extra), needed_chars_(needed), extra_(extra), needed_(needed) {}

  // The positions of `from` from which, skipping the number's characters,
  // the first other character is a needed one; the ascending starts share
  // their scans, so the cost stays linear even inside long runs. The ASCII
  // digits (always skipped: no needed set holds one) are passed over
  // without the set lookups.
  std::vector<StartPosition> starts(const TextView& view,
                                    const std::vector<StartPosition>& from) const {
    std::vector<StartPosition> kept;
    const std::u32string_view chars = view.chars;
    const std::size_t n = chars.size();
    std::size_t run_start = 1;  // [run_start, run_end) is skipped, run_end is not
    std::size_t run_end = 0;
    for (std::size_t s : from) {
      if (s < run_start || s > run_end) {
        run_start = s;
        run_end = s;
        for (;;) {
          while (run_end < n && is_ascii_digit(chars[run_end])) ++run_end;
          if (run_end == n || !skips(chars[run_end])) break;
          ++run_end;
        }
      }
      if (run_end < n && needed_.contains(chars[run_end]))
        kept.push_back(static_cast<StartPosition>(s));
    }
    return kept;
  }

  // Whether the character is passed over after the number, or ends it as
  // the pattern needs (the two exclude each other).
  bool skips(char32_t c) const {
    return (may_be_digit_or_space(c) || extra_.contains(c)) && !needed_.contains(c);
  }
  bool needs(char32_t c) const { return needed_.contains(c); }
  std::u32string_view extra_chars() const { return extra_chars_; }
  std::u32string_view needed_chars() const { return needed_chars_; }

 private:
  std::u32string extra_chars_;
  std::u32string needed_chars_;
  CharSet extra_;
  CharSet needed_;
};

// The quantity patterns tried at chosen starts, each with its own list of
// starts. The first nine need a character of a set after their leading
// number (NumberThen); their lists are those of NumberThen::starts over
// the leading positions of the pattern:
// - every ASCII digit run's first and last three digits (in a run only
//   those can begin a match), for all but the numeral amount;
// - besides, the signs for the percentage, every Chinese numeral for the
//   numeral amount and the Chinese period.
enum QuantityList : uint8_t {
  kCurrencyStarts,         // amount with a currency word
  kNumeralCurrencyStarts,  // amount in Chinese numerals
  kMonthStarts,            // month and day
  kPercentStarts,
  kMagnitudeStarts,  // large number
  kMeasureStarts,
  kCountStarts,
  kCommaStarts,   // grouped number
  kPeriodStarts,  // Chinese period
  kFollowerLists,
  // Digit runs after "\b" of at most two digits before "st", "nd", "rd",
  // "th" or a space, and month initials after "\b" before a month's first
  // three letters.
  kEnglishDateStarts = kFollowerLists,
  // Digit runs after "\b" followed by a space and c, w, b, d, m or y.
  kEnglishPeriodStarts,
  // The fourth digit from the end of a digit run, where "19" or "20"
  // stands: the year of every date pattern that starts with one.
  kYearStarts,
  // Chinese numerals four characters before 年.
  kNumeralYearStarts,
  // Currency signs and codes (人民币 RMB CNY USD US$ HK$ ￥ ¥ $ € £).
  kCurrencySignStarts,
  kQuantityLists
};

}  // namespace ostrel
