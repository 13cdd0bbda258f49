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

// What a character can begin, for QuantityStarts: bits of
// QuantityStartClass, from one table lookup per character of the Basic
// Multilingual Plane.
enum QuantityStartClass : uint8_t {
  kMayBeDigit = 1,    // may_be_decimal_digit
  kSign = 2,          // + or -
  kNumeral = 4,       // is_chinese_numeral
  kMonthInitial = 8,  // first letter of an English month
};

inline uint8_t quantity_start_class(char32_t c) {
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
    return t;
  }();
  if (c < 0x10000) return table[c];
  return may_be_decimal_digit(c) ? kMayBeDigit : 0;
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

  explicit QuantityStarts(const TextView& view) : QuantityStarts(view, std::nullopt) {}
  // The same where `candidates`, when given, holds (ascending) every
  // position whose character has a quantity_start_class: only those are
  // looked at.
  QuantityStarts(const TextView& view, std::optional<std::span<const StartPosition>> candidates) {
    // On a text full of numbers the lists together are larger than the
    // text: one walk counts, so that each is allocated once at its size.
    std::vector<StartPosition>* lists[] = {&digits,          &digits_and_signs,
                                           &numerals,        &digits_and_numerals,
                                           &boundary_digits, &english_dates};
    std::size_t counts[std::size(lists)] = {};
    walk(view, candidates, [&](List list, std::size_t) { ++counts[list]; });
    for (std::size_t k = 0; k < std::size(lists); ++k) lists[k]->reserve(counts[k]);
    walk(view, candidates, [&](List list, std::size_t pos) {
      lists[list]->push_back(static_cast<StartPosition>(pos));
    });
  }

 private:
  enum List { kDigits, kDigitsAndSigns, kNumerals, kDigitsAndNumerals, kBoundaryDigits, kDates };

  // Calls add(list, position) for every start, in text order per list.
  template <typename Add>
  static void walk(const TextView& view, std::optional<std::span<const StartPosition>> candidates,
                   Add add) {
    const std::size_t n = view.size();
    std::size_t i = 0;
    std::size_t next_candidate = 0;
    while (i < n) {
      if (candidates) {
        const std::span<const StartPosition> c = *candidates;
        while (next_candidate < c.size() && c[next_candidate] < i) ++next_candidate;
        if (next_candidate == c.size()) break;
        i = c[next_candidate];
      }
      const uint8_t cls = quantity_start_class(view.chars[i]);
      if (cls == 0) {
        ++i;
        continue;
      }
      // Asked only where it matters: for most characters of a Chinese text
      // it would need a Unicode table lookup.
      auto boundary = [&] { return i == 0 || is_boundary_after(view.chars[i - 1]); };
      if (cls & kMayBeDigit) {
        std::size_t run_end = i + 1;
        while (run_end < n && (quantity_start_class(view.chars[run_end]) & kMayBeDigit)) ++run_end;
        if (boundary()) {
          add(kBoundaryDigits, i);
          add(kDates, i);
        }
        for (std::size_t k = i; k < run_end; ++k) {
          if (k != i && k + 3 < run_end) continue;
          add(kDigits, k);
          add(kDigitsAndSigns, k);
          add(kDigitsAndNumerals, k);
        }
        i = run_end;
        continue;
      }
      if (cls & kSign) {
        add(kDigitsAndSigns, i);
      } else if (cls & kNumeral) {
        add(kNumerals, i);
        add(kDigitsAndNumerals, i);
      } else if ((cls & kMonthInitial) && boundary()) {
        add(kDates, i);
      }
      ++i;
    }
  }
};

// The quantity starts of a view, found from the rule pass's start index
// (rules/start_index.h): only the positions of characters that can start a
// quantity are looked at. The same lists as QuantityStarts(view).
QuantityStarts quantity_starts(const TextView& view);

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
      : extra_(extra), needed_(needed) {}

  // As starts_before_needed, with the ASCII digits (always skipped: no
  // needed set holds one) passed over without the set lookups.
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

 private:
  bool skips(char32_t c) const {
    return (may_be_digit_or_space(c) || extra_.contains(c)) && !needed_.contains(c);
  }
  CharSet extra_;
  CharSet needed_;
};

// What each quantity pattern needs after its leading number.
struct QuantityFollowers {
  NumberThen currency;          // amount with a currency word
  NumberThen numeral_currency;  // amount in Chinese numerals
  NumberThen month;             // month and day
  NumberThen percent;
  NumberThen magnitude;  // large number
  NumberThen measure_unit;
  NumberThen count_word;
  NumberThen comma;   // grouped number
  NumberThen period;  // Chinese period
};
const QuantityFollowers& quantity_followers();

}  // namespace ostrel
