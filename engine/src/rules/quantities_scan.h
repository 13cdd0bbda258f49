// Start positions of the quantity and English patterns, walked with
// for_each_match_starting (rules/match_walk.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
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
    // On a text full of numbers the lists together are larger than the
    // text: one walk counts, so that each is allocated once at its size.
    std::vector<StartPosition>* lists[] = {&digits,          &digits_and_signs,
                                           &numerals,        &digits_and_numerals,
                                           &boundary_digits, &english_dates};
    std::size_t counts[std::size(lists)] = {};
    walk(view, [&](List list, std::size_t) { ++counts[list]; });
    for (std::size_t k = 0; k < std::size(lists); ++k) lists[k]->reserve(counts[k]);
    walk(view, [&](List list, std::size_t pos) {
      lists[list]->push_back(static_cast<StartPosition>(pos));
    });
  }

 private:
  enum List { kDigits, kDigitsAndSigns, kNumerals, kDigitsAndNumerals, kBoundaryDigits, kDates };

  // Calls add(list, position) for every start, in text order per list.
  template <typename Add>
  static void walk(const TextView& view, Add add) {
    const std::size_t n = view.size();
    std::size_t i = 0;
    while (i < n) {
      char32_t c = view.chars[i];
      // Asked only where it matters: for most characters of a Chinese text
      // it would need a Unicode table lookup.
      auto boundary = [&] { return i == 0 || is_boundary_after(view.chars[i - 1]); };
      if (may_be_decimal_digit(c)) {
        std::size_t run_end = i + 1;
        while (run_end < n && may_be_decimal_digit(view.chars[run_end])) ++run_end;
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
      if (c == U'+' || c == U'-') {
        add(kDigitsAndSigns, i);
      } else if (is_chinese_numeral(c)) {
        add(kNumerals, i);
        add(kDigitsAndNumerals, i);
      } else if ((c == U'J' || c == U'F' || c == U'M' || c == U'A' || c == U'S' || c == U'O' ||
                  c == U'N' || c == U'D') &&
                 boundary()) {
        add(kDates, i);
      }
      ++i;
    }
  }
};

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

  std::vector<StartPosition> starts(const TextView& view,
                                    const std::vector<StartPosition>& from) const {
    return starts_before_needed(
        view, from,
        [&](char32_t c) {
          return (may_be_digit_or_space(c) || extra_.contains(c)) && !needed_.contains(c);
        },
        [&](char32_t c) { return needed_.contains(c); });
  }

 private:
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
