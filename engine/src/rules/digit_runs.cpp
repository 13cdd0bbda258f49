// Runs of digits with optional separators and +86: the whole run is tried
// first; a run that has no kind as a whole is split at its separators and
// the longest groups of consecutive pieces that have a kind are taken.
#include "rules/digit_runs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/allocator_policy.h"
#include "core/kinds.h"
#include "rules/blocks.h"
#include "rules/match_walk.h"
#include "rules/part_blocks.h"
#include "rules/rule_context.h"
#include "rules/start_index.h"
#include "rules/word_lists.h"
#include "text/check_digits.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// No kind accepts a digit string longer than this (the longest are account
// numbers after an account word).
constexpr std::size_t kMaxKindDigits = 25;

constexpr uint8_t kind_byte(Kind k) {
  return static_cast<uint8_t>(k);
}

// The bit of ContextMemo for each word list classify_digit_run asks about.
uint8_t context_bit(ContextWords words) {
  const std::u32string_view* list = words.data();
  if (list == ID_CONTEXT_15.data()) return 1;
  if (list == ID_CONTEXT_18.data()) return 2;
  if (list == CARD_CONTEXT.data()) return 4;
  if (list == ACCOUNT_CONTEXT.data()) return 8;
  if (list == MOBILE_CONTEXT.data()) return 16;
  if (list == LANDLINE_CONTEXT.data()) return 32;
  return 64;  // SHORT_LANDLINE_CONTEXT
}

// Every context word list classify_digit_run asks about, and the answer
// of a memo that has asked them all and found none.
constexpr ContextWords kDigitRunContexts[] = {
    ID_CONTEXT_15,  ID_CONTEXT_18,    CARD_CONTEXT,           ACCOUNT_CONTEXT,
    MOBILE_CONTEXT, LANDLINE_CONTEXT, SHORT_LANDLINE_CONTEXT,
};
constexpr ContextMemo kNoContextFound{.asked = 0x7F, .found = 0};

// Whether `c` is a character of some word of those lists. A window without
// any such character holds none of their words.
bool in_context_word(char32_t c) {
  static const CharSet chars = [] {
    std::u32string all;
    for (ContextWords words : kDigitRunContexts)
      for (std::u32string_view w : words) all += w;
    return CharSet(all);
  }();
  return chars.contains(c);
}

// Whether classify_digit_run can give a kind to a string of this many
// characters at all.
bool length_can_have_kind(std::size_t len) {
  return len == 7 || len == 8 || (len >= 10 && len <= kMaxKindDigits);
}

bool is_run_separator(char32_t c) {
  return c == U' ' || c == U'-' || c == U'—' || c == U'－';
}

bool is_digit_between(char c, char lo, char hi) {
  return c >= lo && c <= hi;
}

bool starts_like_mobile(std::string_view d) {
  return d.size() >= 2 && d[0] == '1' && is_digit_between(d[1], '3', '9');
}

bool all_ascii_digits(std::string_view d) {
  for (char c : d) {
    if (!is_digit_between(c, '0', '9')) return false;
  }
  return true;
}

// The ASCII alphanumerics of characters [a, b) in order, into `d`.
void digit_string(const TextView& view, std::size_t a, std::size_t b, std::string& d) {
  d.clear();
  for (std::size_t i = a; i < b; ++i) {
    if (is_ascii_alnum(view.chars[i])) d.push_back(static_cast<char>(view.chars[i]));
  }
}

// Whether classify_digit_run can give `d` (of at least one character) a
// kind only when one of the context lists is found before it. It follows
// the rules of classify_digit_run that need no context word: 11 digits
// like a mobile, 13 starting 86 as a mobile with its country code, 11 to 13
// after +86, 15 to 19 with a check digit or a bank's prefix, and 10 to 12
// starting 0 as a landline written in pieces.
// `may_pass_luhn` may be true for any string; when false, `d` fails the
// Luhn check.
bool kind_needs_context(std::string_view d, bool may_pass_luhn) {
  const std::size_t len = d.size();
  if (len >= 15 && len <= 19) return len != 18 && !may_pass_luhn && !d.starts_with("62");
  if (len < 10 || len > 13) return true;
  if (d.starts_with("86")) return false;
  if (len == 11 && starts_like_mobile(d)) return false;
  return len == 13 || d[0] != '0';
}

// The Luhn sums of the prefixes of a digit string, so that the check of any
// slice takes constant time. In a slice the digits an odd distance from its
// last one are doubled: `last_even[k]` sums the first k digits as a slice
// ending on an even index sees them, `last_odd[k]` as one ending on an odd
// index, both modulo 10.
class LuhnSums {
 public:
  explicit LuhnSums(std::string_view digits)
      : last_even_(digits.size() + 1, 0),
        last_odd_(digits.size() + 1, 0),
        other_before_(digits.size() + 1, 0) {
    for (std::size_t k = 0; k < digits.size(); ++k) {
      const bool digit = is_digit_between(digits[k], '0', '9');
      const int plain = digit ? digits[k] - '0' : 0;
      const int doubled = plain * 2 > 9 ? plain * 2 - 9 : plain * 2;
      last_even_[k + 1] =
          static_cast<uint8_t>((last_even_[k] + (k % 2 == 0 ? plain : doubled)) % 10);
      last_odd_[k + 1] = static_cast<uint8_t>((last_odd_[k] + (k % 2 == 0 ? doubled : plain)) % 10);
      other_before_[k + 1] = other_before_[k] + (digit ? 0 : 1);
    }
  }
  // Whether the slice [p, q) (p < q) passes the Luhn check; a slice with a
  // character other than a digit may pass.
  bool may_pass(std::size_t p, std::size_t q) const {
    if (other_before_[q] != other_before_[p]) return true;
    const std::vector<uint8_t>& sums = (q - 1) % 2 == 0 ? last_even_ : last_odd_;
    return (sums[q] + 10 - sums[p]) % 10 == 0;
  }

 private:
  std::vector<uint8_t> last_even_;
  std::vector<uint8_t> last_odd_;
  std::vector<uint32_t> other_before_;
};

// Positions fit in 32 bits, as in the start index: a long run's lists take
// half the memory, and on a megabyte of "1-" that memory is most of the
// cost of the run (each new page is a fault).
struct Piece {
  uint32_t start;
  uint32_t end;
};

// Tries groups of consecutive pieces, longest first and leftmost first among
// groups of one length; a piece belongs to at most one appended group.
class RunSplitter {
 public:
  RunSplitter(const TextView& view, std::size_t s, std::size_t e, Candidates& out)
      : chars_(view.chars), out_(out), long_run_(e - s > ContextWindow::kReach) {
    find_pieces(s, e);
    digit_string(view, s, e, all_digits_);
    presume_memos(s);
    if (long_run_) find_repeats();
  }

  void run() {
    // Every piece holds at least one digit, so no group of more than
    // kMaxKindDigits pieces can have a kind; groups of other lengths that no
    // kind takes are skipped without building their string.
    for (std::size_t len = std::min(m_, kMaxKindDigits); len >= 1; --len) {
      if (long_run_ && may_have_context_.size() < m_ && only_by_context(len)) {
        try_context_groups(len);
        continue;
      }
      slide_groups(len);
    }
  }

 private:
  // The run's pieces, and the digits of pieces [0, i): a group's digit
  // count in constant time, so that groups too long for any kind are
  // skipped without building their string.
  void find_pieces(std::size_t s, std::size_t e) {
    // Counted first, so that the lists below are made once at their size
    // (and a large one filled in with one call rather than a fault a page).
    m_ = 0;
    for (std::size_t i = s; i < e; ++i)
      m_ += is_ascii_alnum(chars_[i]) && (i == s || !is_ascii_alnum(chars_[i - 1]));
    resize_large_list(pieces_, m_);
    std::size_t n = 0;
    for (std::size_t i = s; i < e;) {
      if (!is_ascii_alnum(chars_[i])) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < e && is_ascii_alnum(chars_[j])) ++j;
      pieces_[n++] = {static_cast<uint32_t>(i), static_cast<uint32_t>(j)};
      i = j;
    }
    resize_large_list(digits_before_, m_ + 1);
    for (std::size_t i = 0; i < m_; ++i) {
      digits_before_[i + 1] = digits_before_[i] + (pieces_[i].end - pieces_[i].start);
    }
    used_.assign(m_, 0);
  }

  // The words before a piece are looked up once per list, however many
  // groups start there. Inside a long run the window before a piece holds
  // only the run's own characters: when none of them is a character of a
  // context word, the piece's memo is answered without looking.
  void presume_memos(std::size_t s) {
    memos_.assign(m_, ContextMemo{});
    if (!long_run_) return;
    std::size_t scanned = s;
    std::size_t after_last_word_char = s;  // one past the last such character seen
    for (std::size_t i = 0; i < m_; ++i) {
      const std::size_t a = pieces_[i].start;
      if (a < s + ContextWindow::kReach) continue;
      for (; scanned < a; ++scanned)
        if (in_context_word(chars_[scanned])) after_last_word_char = scanned + 1;
      if (after_last_word_char <= a - ContextWindow::kReach) memos_[i] = kNoContextFound;
    }
  }

  bool no_context_found(std::size_t i) const {
    return memos_[i].asked == kNoContextFound.asked && memos_[i].found == 0;
  }

  // Worked out only for a run long enough for memos found empty in
  // advance.
  void find_repeats() {
    // A group of `len` pieces holds between len times the shortest and len
    // times the longest piece's digits (see only_by_context).
    for (const Piece& p : pieces_) {
      shortest_ = std::min<std::size_t>(shortest_, p.end - p.start);
      longest_ = std::max<std::size_t>(longest_, p.end - p.start);
    }
    for (std::size_t i = 0; i < m_; ++i)
      if (!no_context_found(i)) may_have_context_.push_back(i);
    // Where the pieces repeat a pattern of up to kPeriods pieces (a megabyte
    // of "1-", "12-" or "1-2-"), the group p pieces back had the same
    // digits. Bit p - 1 of repeats_[k]: piece k has the digits of piece
    // k - p.
    repeats_.assign(m_, 0);
    for (std::size_t k = 1; k < m_; ++k)
      for (std::size_t p = 1; p <= std::min(k, kPeriods); ++p)
        if (digits_of(k) == digits_of(k - p)) repeats_[k] |= static_cast<uint8_t>(1u << (p - 1));
    // Where every piece repeats the one before, each group repeats the group
    // one piece back, and a stretch of such groups after one that took no
    // kind is passed over at once rather than group by group: the first
    // piece from k on that differs from the one before it, and the first
    // group from k on that is not told by its digits alone.
    differs_from_.assign(m_ + 1, static_cast<uint32_t>(m_));
    not_by_digits_from_.assign(m_ + 1, static_cast<uint32_t>(m_));
    for (std::size_t k = m_; k-- > 0;) {
      differs_from_[k] = (repeats_[k] & 1) != 0 ? differs_from_[k + 1] : static_cast<uint32_t>(k);
      not_by_digits_from_[k] =
          by_digits_alone(k) ? not_by_digits_from_[k + 1] : static_cast<uint32_t>(k);
    }
  }

  std::string_view digits_of(std::size_t k) const {
    return std::string_view(all_digits_)
        .substr(digits_before_[k], digits_before_[k + 1] - digits_before_[k]);
  }

  const LuhnSums& luhn() {
    if (!luhn_sums_) luhn_sums_.emplace(all_digits_);
    return *luhn_sums_;
  }

  // Classifies the group of pieces [i, i + len) unless its digit count or
  // (for a piece whose memo has found no context word) its digits rule every
  // kind out; true when it took a kind.
  bool try_group(std::size_t i, std::size_t len) {
    if (!length_can_have_kind(digits_before_[i + len] - digits_before_[i])) return false;
    std::size_t a = pieces_[i].start;
    std::size_t b = pieces_[i + len - 1].end;
    const std::string_view d =
        std::string_view(all_digits_)
            .substr(digits_before_[i], digits_before_[i + len] - digits_before_[i]);
    if (no_context_found(i) &&
        kind_needs_context(d, d.size() >= 15 && d.size() <= 19 &&
                                  luhn().may_pass(digits_before_[i], digits_before_[i + len])))
      return false;
    uint8_t k = classify_digit_run(chars_, a, d, len != 1, memos_[i]);
    if (k == kNoKind) return false;
    push_rule_span(out_, a, b, static_cast<Kind>(k));
    for (std::size_t p = i; p < i + len; ++p) used_[p] = 1;
    return true;
  }

  // When every digit count of a group of `len` pieces either has no kind or
  // takes one only with a context word (kind_needs_context), only the
  // groups starting at a piece whose memo has not found the words missing
  // can take a kind: inside a long run those are few, and the other groups
  // need not be looked at. (A memo that has asked every list and found none
  // stays so.)
  bool only_by_context(std::size_t len) const {
    for (std::size_t c = len * shortest_; c <= std::min(len * longest_, kMaxKindDigits); ++c)
      if (length_can_have_kind(c) && c >= 10 && c <= 19 && c != 14) return false;
    return true;
  }

  void try_context_groups(std::size_t len) {
    for (std::size_t i : may_have_context_) {
      if (i + len > m_) break;
      bool free = true;
      for (std::size_t p = i; free && p < i + len; ++p) free = !used_[p];
      if (free) try_group(i, len);
    }
  }

  // A group after the run's first piece starts after a separator, and when
  // its piece's memo has found no context word its kind follows from its
  // pieces' digits alone: when the group p pieces back had the same digits
  // and took no kind, this one takes none either and is not looked at.
  bool by_digits_alone(std::size_t i) const { return i > 0 && no_context_found(i); }

  // Every group of `len` pieces, left to right.
  void slide_groups(std::size_t len) {
    // How many of the pieces [i, i + len) are used, kept up as the window
    // slides, so that no group is looked through piece by piece.
    std::size_t used_in_window = 0;
    for (std::size_t p = 0; p + 1 < len; ++p) used_in_window += used_[p];
    // The same for the bits of `repeats_`, and which of the last groups
    // took no kind by their digits alone (by group index modulo 8).
    std::array<std::size_t, kPeriods> repeated_in_window{};
    auto count_repeats = [&](std::size_t k, int step) {
      if (repeats_.empty()) return;
      for (std::size_t p = 0; p < kPeriods; ++p)
        if (repeats_[k] >> p & 1) repeated_in_window[p] += static_cast<std::size_t>(step);
    };
    for (std::size_t p = 0; p + 1 < len; ++p) count_repeats(p, 1);
    std::array<bool, 8> no_kind_by_digits{};
    for (std::size_t i = 0; i + len <= m_; ++i) {
      used_in_window += used_[i + len - 1];
      count_repeats(i + len - 1, 1);
      if (i > 0) {
        used_in_window -= used_[i - 1];
        count_repeats(i - 1, -1);
      }
      no_kind_by_digits[i % 8] = false;
      const bool plain = by_digits_alone(i);
      // Groups i .. past - 1 repeat group i - 1, which took no kind: on to
      // group `past`, the counts of its window taken afresh.
      if (plain && i >= 1 && no_kind_by_digits[(i - 1) % 8] && repeated_in_window[0] == len) {
        const std::size_t past =
            std::min<std::size_t>(differs_from_[i] + 1 - len, not_by_digits_from_[i]);
        if (past > i + 1) {
          for (std::size_t k = std::max(i, past - 8); k < past; ++k)
            no_kind_by_digits[k % 8] = true;
          i = past - 1;
          used_in_window = 0;
          repeated_in_window.fill(0);
          for (std::size_t k = i; k < i + len; ++k) {
            used_in_window += used_[k];
            count_repeats(k, 1);
          }
          continue;
        }
      }
      if (used_in_window > 0) continue;
      bool seen = false;
      for (std::size_t p = 1; plain && !seen && p <= kPeriods && p <= i; ++p)
        seen = repeated_in_window[p - 1] == len && no_kind_by_digits[(i - p) % 8];
      if (seen) {
        no_kind_by_digits[i % 8] = true;
        continue;
      }
      if (try_group(i, len)) {
        used_in_window = len;
      } else {
        no_kind_by_digits[i % 8] = plain;
      }
    }
  }

  static constexpr std::size_t kPeriods = 4;

  const std::u32string_view chars_;
  Candidates& out_;
  const bool long_run_;
  std::size_t m_ = 0;  // the number of pieces
  std::vector<Piece> pieces_;
  std::vector<uint32_t> digits_before_;
  std::vector<uint8_t> used_;
  // The pieces' characters one after another: a group's digit string is a
  // slice of it.
  std::string all_digits_;
  std::vector<ContextMemo> memos_;
  std::optional<LuhnSums> luhn_sums_;  // built on first need
  // Of a long run only:
  std::size_t shortest_ = SIZE_MAX;
  std::size_t longest_ = 0;
  std::vector<std::size_t> may_have_context_;
  std::vector<uint8_t> repeats_;
  std::vector<uint32_t> differs_from_, not_by_digits_from_;
};

void split_run(const TextView& view, std::size_t s, std::size_t e, Candidates& out) {
  RunSplitter(view, s, e, out).run();
}

bool is_digit_at(std::u32string_view c, std::size_t i) {
  return i < c.size() && is_ascii_digit(c[i]);
}

// One past the run that starts with the digit at `i`: more digits, each
// possibly after one separator, then an optional X.
std::size_t digit_run_end(std::u32string_view c, std::size_t i) {
  ++i;
  while (i < c.size()) {
    if (is_ascii_digit(c[i])) {
      ++i;
    } else if (is_run_separator(c[i]) && is_digit_at(c, i + 1)) {
      i += 2;
    } else {
      break;
    }
  }
  if (i < c.size() && (c[i] == U'X' || c[i] == U'x')) ++i;
  return i;
}

// Whether a run starts at the plus sign at `i`: +86, an optional space or
// hyphen, then a digit.
bool starts_plus_86(std::u32string_view c, std::size_t i) {
  if (c[i] != U'+' || i + 3 >= c.size() || c[i + 1] != U'8' || c[i + 2] != U'6') return false;
  if (is_ascii_digit(c[i + 3])) return true;
  return (c[i + 3] == U' ' || c[i + 3] == U'-') && is_digit_at(c, i + 4);
}

void classify_or_split(const TextView& view, std::size_t s, std::size_t e, Candidates& out) {
  bool had_separators = false;
  for (std::size_t i = s; i < e && !had_separators; ++i) {
    had_separators = is_run_separator(view.chars[i]);
  }
  std::string d;
  digit_string(view, s, e, d);
  uint8_t k = classify_digit_run(view.chars, s, d, had_separators);
  if (k != kNoKind) {
    push_rule_span(out, s, e, static_cast<Kind>(k));
    return;
  }
  // A run of one piece (no separator, no +) splits into itself, which was
  // just classified the same way: most runs end here.
  if (d.size() == e - s) return;
  split_run(view, s, e, out);
}

}  // namespace

uint8_t classify_digit_run(std::u32string_view chars, std::size_t start, std::string_view d,
                           bool had_separators) {
  ContextMemo memo;
  return classify_digit_run(chars, start, d, had_separators, memo);
}

uint8_t classify_digit_run(std::u32string_view chars, std::size_t start, std::string_view d,
                           bool had_separators, ContextMemo& memo) {
  // A rule that needs no context word must also be let through by
  // kind_needs_context.
  const std::size_t len = d.size();
  const char32_t before = start > 0 && start <= chars.size() ? chars[start - 1] : 0;
  // Several rows may look at the words before the run: the window is built
  // once, on first need, and each list's answer is kept in `memo`.
  std::optional<ContextWindow> window;
  auto context = [&](ContextWords words) {
    const uint8_t bit = context_bit(words);
    if (!(memo.asked & bit)) {
      if (!window) window.emplace(chars, start);
      memo.asked |= bit;
      if (window->contains_any(words)) memo.found |= bit;
    }
    return (memo.found & bit) != 0;
  };

  if (is_ascii_upper(before)) return kNoKind;
  if (is_ascii_lower(before)) {
    return len == 11 && starts_like_mobile(d) ? kind_byte(Kind::Phone) : kNoKind;
  }
  if (len == 13 && d.starts_with("86") && d[2] == '1' && is_digit_between(d[3], '3', '9')) {
    return kind_byte(Kind::Phone);
  }
  if (len == 11 && starts_like_mobile(d)) return kind_byte(Kind::Phone);
  if (had_separators && len >= 11 && len <= 13 && d.starts_with("86") && d[2] != '1' &&
      start < chars.size() && chars[start] == U'+') {
    return kind_byte(Kind::Landline);
  }
  if (len == 15 && context(ID_CONTEXT_15)) return kind_byte(Kind::IdNumber);
  if (len == 18 && check_resident_id(d)) return kind_byte(Kind::IdNumber);
  if (len == 18 && context(ID_CONTEXT_18)) return kind_byte(Kind::IdNumber);
  const bool digits_only = all_ascii_digits(d);
  if (digits_only && len >= 15 && len <= 19) {
    if (d.starts_with("62") || luhn_valid(d) || context(CARD_CONTEXT)) {
      return kind_byte(Kind::BankCard);
    }
  }
  if (digits_only && len >= 10 && len <= kMaxKindDigits && context(ACCOUNT_CONTEXT)) {
    return kind_byte(Kind::BankCard);
  }
  if (len == 0) return kNoKind;
  if ((len == 10 || len == 12) && d[0] == '1') {
    return is_digit_between(d[1], '3', '9') && context(MOBILE_CONTEXT) ? kind_byte(Kind::Phone)
                                                                       : kNoKind;
  }
  if (len >= 10 && len <= 12 && d[0] == '0') {
    return had_separators || context(LANDLINE_CONTEXT) ? kind_byte(Kind::Landline) : kNoKind;
  }
  if (len == 7 || len == 8) {
    return context(SHORT_LANDLINE_CONTEXT) ? kind_byte(Kind::Landline) : kNoKind;
  }
  return kNoKind;
}

bool next_digit_run(std::u32string_view c, std::size_t from, std::size_t& start, std::size_t& end) {
  for (std::size_t i = from; i < c.size(); ++i) {
    if (is_ascii_digit(c[i])) {
      end = digit_run_end(c, i);
    } else if (starts_plus_86(c, i)) {
      // The 8 of 86 goes on as the run would after the prefix.
      end = digit_run_end(c, i + 1);
    } else {
      continue;
    }
    start = i;
    return true;
  }
  return false;
}

namespace {

// Whether the run at `s` is the fraction of a decimal number (1.14990234375):
// its digits belong to that number and are never a phone, card or
// identifier of their own.
bool follows_decimal_point(std::u32string_view c, std::size_t s) {
  return s >= 2 && c[s - 1] == U'.' && is_ascii_digit(c[s - 2]);
}

// Whether the run at `s` follows an ISBN label, on its line or the line
// before (ISBN 0-201-36299-6, ISBN-13: 978-…): a book's number, not a phone.
bool follows_isbn_label(std::u32string_view c, std::size_t s) {
  constexpr std::size_t kReach = 40;  // "ISBN-13：" and the indent of a wrapped line
  std::size_t i = s;
  while (i > 0 && s - i < kReach &&
         (is_white_space(c[i - 1]) || in_char_set(U":：-‐103", c[i - 1])))
    --i;
  if (i < 4) return false;
  const std::u32string_view label = c.substr(i - 4, 4);
  for (std::size_t k = 0; k < 4; ++k) {
    if ((label[k] | 0x20) != U"isbn"[k]) return false;
  }
  return i == 4 || !is_ascii_alnum(c[i - 5]);
}

// Whether [s, e) is an ISBN as books print it without its label: four
// groups parted by hyphens, the last of one character, and a valid ISBN-10
// check (0-596-00027-8); or five such groups of 978 or 979 and a valid
// EAN-13 check. No phone is written so.
bool is_printed_isbn(std::u32string_view c, std::size_t s, std::size_t e) {
  std::string d;
  std::size_t groups = 1;
  std::size_t last_group = 0;
  for (std::size_t i = s; i < e; ++i) {
    if (c[i] == U'-') {
      ++groups;
      last_group = 0;
    } else if (is_ascii_alnum(c[i])) {
      d.push_back(static_cast<char>(c[i]));
      ++last_group;
    } else {
      return false;
    }
  }
  if (last_group != 1) return false;
  if (groups == 4 && d.size() == 10) {
    int sum = 0;
    for (std::size_t k = 0; k < 10; ++k) {
      const char ch = d[k];
      const int v = ch == 'X' || ch == 'x' ? (k == 9 ? 10 : -1000) : ch - '0';
      sum += static_cast<int>(10 - k) * v;
    }
    return sum >= 0 && sum % 11 == 0;
  }
  if (groups == 5 && d.size() == 13 && (d.starts_with("978") || d.starts_with("979")) &&
      all_ascii_digits(d)) {
    int sum = 0;
    for (std::size_t k = 0; k < 13; ++k) sum += (d[k] - '0') * (k % 2 == 0 ? 1 : 3);
    return sum % 10 == 0;
  }
  return false;
}

// Whether [s, e) counts up in small steps (3 4 5 6 7 8 9 10 20 30 40 100):
// four or more numbers of one to three digits, each larger than the one
// before, parted by separators. A table's axis or a list of sizes, never
// an identifier, whatever the digits joined would pass.
bool is_counting_sequence(std::u32string_view c, std::size_t s, std::size_t e) {
  std::size_t numbers = 0;
  int last = -1;
  for (std::size_t i = s; i < e;) {
    if (!is_ascii_digit(c[i])) {
      if (!is_run_separator(c[i])) return false;
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < e && is_ascii_digit(c[j])) ++j;
    if (j - i > 3) return false;
    int value = 0;
    for (std::size_t k = i; k < j; ++k) value = value * 10 + static_cast<int>(c[k] - U'0');
    if (value <= last) return false;
    last = value;
    ++numbers;
    i = j;
  }
  return numbers >= 4;
}

// A phone written in a code listing or a table with tabs between its groups
// (010⇥6278⇥5001) is read like one written with spaces, but only whole: a
// run that starts a chain of two to four digit groups, each of 3 to 8
// digits, joined by single tabs. Rows of number cells are joined by tabs
// too, so only a landline (a leading 0) is taken on its shape, a mobile
// number only after one of its context words. Appends the span and gives
// the chain's end, or gives 0.
std::size_t tab_joined_phone(const TextView& view, std::size_t s, std::size_t e, Candidates& out) {
  const std::u32string_view c = view.chars;
  if (e >= c.size() || c[e] != U'\t') return 0;
  // A later group of a chain that was not taken is not tried again.
  if (s >= 2 && c[s - 1] == U'\t' && is_ascii_digit(c[s - 2])) return 0;
  std::string d;
  std::size_t end = s;
  std::size_t groups = 0;
  for (std::size_t at = s;;) {
    std::size_t stop = at;
    while (stop < c.size() && is_ascii_digit(c[stop])) ++stop;
    const std::size_t len = stop - at;
    if (len < 3 || len > 8 || ++groups > 4) return 0;
    for (std::size_t i = at; i < stop; ++i) d.push_back(static_cast<char>(c[i]));
    end = stop;
    if (stop + 1 < c.size() && c[stop] == U'\t' && is_ascii_digit(c[stop + 1])) {
      at = stop + 1;
      continue;
    }
    // Not where a run or a decimal number would go on.
    if (stop < c.size() &&
        (is_ascii_alnum(c[stop]) ||
         ((is_run_separator(c[stop]) || c[stop] == U'.') && is_digit_at(c, stop + 1))))
      return 0;
    break;
  }
  // An area code begins with 0 and one other digit (010, 0755): zero-padded
  // numbers of a table (001, 0002) are none.
  if (groups < 2 || (d[0] == '0' && d[1] == '0')) return 0;
  const uint8_t k = classify_digit_run(c, s, d, true);
  const bool taken = k == kind_byte(Kind::Landline) ||
                     (k == kind_byte(Kind::Phone) && has_context_before(c, s, MOBILE_CONTEXT));
  if (!taken) return 0;
  push_rule_span(out, s, end, static_cast<Kind>(k));
  return end;
}

class DigitRunBlock : public PartBlock {
 public:
  void run(const TextView& view, const StartIndex& starts, TextPart part,
           Candidates& out) override {
    const std::u32string_view c = view.chars;
    // Takes the run [s, e) and gives where the next one may begin.
    auto take = [&](std::size_t s, std::size_t e) {
      if (is_ascii_digit_before(view, s) || follows_isbn_label(c, s) || is_printed_isbn(c, s, e) ||
          is_counting_sequence(c, s, e))
        return e;
      if (follows_decimal_point(c, s)) {
        // The fraction is left out; groups after a separator are a run of
        // their own (3.14 13812345678).
        while (s < e && is_ascii_digit(c[s])) ++s;
        if (s + 1 >= e) return e;
        ++s;
      }
      if (const std::size_t chain_end = tab_joined_phone(view, s, e, out)) return chain_end;
      if (is_ascii_digit_at(view, e)) {
        // A number followed by an extension (010-12345678x123): the run
        // took the x, so without it the number itself is still found.
        char32_t last = c[e - 1];
        if (last != U'x' && last != U'X') return e;
        --e;
      }
      classify_or_split(view, s, e, out);
      return e;
    };
    if (const std::optional<std::span<const StartPosition>> listed = starts.quantity_chars()) {
      // The ASCII digits and + are quantity characters, so every run begins
      // at a listed position: the characters between are not read.
      for (const StartPosition p : in_part(*listed, part)) {
        if (p < from_) continue;
        std::size_t e = 0;
        if (is_ascii_digit(c[p]))
          e = digit_run_end(c, p);
        else if (starts_plus_86(c, p))
          e = digit_run_end(c, std::size_t{p} + 1);
        else
          continue;
        from_ = take(p, e);
      }
      return;
    }
    // A run found past the part waits for its part.
    while (from_ < part.to) {
      if (!found_) {
        if (!next_digit_run(c, from_, start_, end_)) {
          from_ = c.size();
          return;
        }
        found_ = true;
      }
      if (start_ >= part.to) return;
      found_ = false;
      from_ = take(start_, end_);
    }
  }

 private:
  std::size_t from_ = 0;  // where the next run may begin
  bool found_ = false;    // whether [start_, end_) is the next run
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

void detect_digit_runs(const TextView& view, const StartIndex& starts, Candidates& out) {
  DigitRunBlock block;
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> digit_run_part_block() {
  return std::make_unique<DigitRunBlock>();
}

}  // namespace ostrel
