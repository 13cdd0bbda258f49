// One walk over a text that lists, for many character sets at once, the
// positions of their characters: the places where the label-, anchor- and
// province-led patterns of the rule blocks can start or must look. A block
// that walked the whole text for its own set paid one table test per
// character; the rule pass now pays one for all of them.
//
// The sets are named in start_sets.h, each with a maker beside the rules
// that read it; the index is handed the table built from the makers
// (start_set_table.h), so that it knows no rule. detect_by_rules builds one
// index over its view and hands it to every block, which asks
// starts.of(kCourierStarts); a block called on its own is handed one its
// caller built.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/match_walk.h"
#include "rules/start_set_id.h"
#include "rules/start_sets.h"
#include "text/text_view.h"

namespace ostrel {

// A dense set (one whose characters may fill most of a text, such as the
// digits) is listed only for texts of at most kDenseListLimit characters:
// on a larger one its lists would hold several times the text, at the
// pass's peak of memory, and its readers walk the text instead. The limit
// takes in any text of up to 8 MB, whose walks would cost a third more time
// per byte than the lists.

inline constexpr std::size_t kDenseListLimit = std::size_t{1} << 23;

// A maker of one start set.
using StartSetMaker = StartSetDef (*)();

// The registered sets as the index reads them.
struct StartSetTable {
  std::array<StartFilter, kStartSetCount> filters{};  // null for a set kept whole
  uint32_t filtered = 0;                              // the bits of the sets with a filter
  // For each character of the plane, the bits of the sets holding it.
  std::vector<uint32_t> table;
  uint32_t dense = 0;  // the bits of the dense sets
};

// The table of the sets `makers` give, in the order of StartSet (each
// maker called once; a maker may read word lists built on first use).
StartSetTable build_start_set_table(std::span<const StartSetMaker, kStartSetCount> makers);

// The makers of the two dense sets the index itself reads.
StartSetDef quantity_chars_set();
StartSetDef capital_or_digit_chars_set();

// The positions of every set of `sets` in one view; `sets` must outlive
// the index.
class StartIndex {
 public:
  StartIndex(const TextView& view, const StartSetTable& sets);
  // With `list_dense` false the dense sets' lists stay empty.
  StartIndex(const TextView& view, const StartSetTable& sets, bool list_dense);
  // Whether the constructor walks the whole text, or the index is walked
  // a stretch at a time by extend_to, each just before its positions are
  // read, so that they are read while the walk has them in cache.
  enum class Walk { Whole, InStretches };
  StartIndex(const TextView& view, const StartSetTable& sets, bool list_dense, Walk walk);
  // Lists the positions up to `to` at least (up to the end of a run of
  // digits or capitals that `to` falls in); the lists' readers must not
  // ask past what is listed.
  void extend_to(std::size_t to);
  std::span<const StartPosition> of(StartSetId id) const { return lists_[id.bit]; }
  const TextView& view() const { return view_; }
  // Whether a character beyond the Basic Multilingual Plane stands in the
  // text: then a set that may hold such characters (the digits of
  // may_be_decimal_digit) is not complete in its list.
  bool beyond_plane() const { return beyond_plane_; }
  // Whether the dense sets are listed (else their lists are empty).
  bool dense_listed() const { return dense_listed_; }
  // False when `word` (UTF-8, two characters or more) cannot stand in the
  // text: one of its pairs of neighbouring characters is in no place of it.
  // True says nothing for sure. The pairs are gathered on the first call,
  // or, for an index walked in stretches, by the walk: until it is done
  // the answer holds for the bytes walked so far only.
  bool may_hold(std::string_view word) const;
  // Whether may_hold answers for `bytes`, a stretch of the view's text.
  bool answers_for(std::string_view bytes) const;
  // The maximal runs [start, end) of ASCII capitals and digits, gathered
  // in the index's walk when the dense sets are listed (else none).
  std::span<const std::pair<StartPosition, StartPosition>> capital_runs() const {
    return capital_runs_;
  }
  // The maximal runs [start, end) of characters passing
  // may_be_decimal_digit, gathered in the index's walk; none (the caller
  // walks the text) when the dense sets are not listed or a character
  // beyond the plane stands in the text.
  std::optional<std::span<const std::pair<StartPosition, StartPosition>>> digit_runs() const;
  // The positions of the characters with a quantity_start_class (digits of
  // any script, signs, Chinese numerals, month initials, currency signs),
  // unless the text has characters beyond the plane or the dense sets are
  // not listed (then the caller walks the text itself). The digits are
  // those whose class has kMayBeDigit.
  std::optional<std::span<const StartPosition>> quantity_chars() const;

 private:
  const TextView& view_;
  const StartSetTable& sets_;
  // A filter of the text's neighbour pairs: one byte per hash of a pair.
  mutable std::vector<uint8_t> pair_seen_;
  mutable unsigned pair_shift_ = 0;
  bool pairs_in_walk_ = false;  // the walk fills pair_seen_
  void make_pair_filter() const;
  // Marks the pairs ending at [from, to).
  void note_pairs(std::size_t from, std::size_t to) const;
  std::vector<std::vector<StartPosition>> lists_;
  std::vector<std::pair<StartPosition, StartPosition>> digit_runs_;
  std::vector<std::pair<StartPosition, StartPosition>> capital_runs_;
  uint32_t listed_ = 0;     // the bits of the sets listed
  std::size_t walked_ = 0;  // the positions below are listed
  bool dense_listed_ = true;
  bool beyond_plane_ = false;
};

// Calls f(start, end) for each maximal run of ASCII capitals and digits
// ([A-Z0-9]), in order, from the index's list of them (or a walk over the
// text when the dense sets are not listed).
template <typename F>
void for_each_capital_run(const StartIndex& starts, F&& f);

// The positions from which a match can begin when every match holds a
// character of a set between `near` and `far` characters after its start
// (both inclusive), from the set's positions `anchors` (ascending): as
// positions_before_anchors, without a walk over the text.
std::vector<StartPosition> positions_before(std::span<const StartPosition> anchors,
                                            std::size_t near, std::size_t far);

template <typename F>
void for_each_capital_run(const StartIndex& starts, F&& f) {
  if (!starts.dense_listed()) {
    const std::u32string_view chars = starts.view().chars;
    const auto in_run = [](char32_t c) {
      return (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
    };
    for (std::size_t i = 0; i < chars.size();) {
      if (!in_run(chars[i])) {
        ++i;
        continue;
      }
      std::size_t end = i + 1;
      while (end < chars.size() && in_run(chars[end])) ++end;
      f(i, end);
      i = end;
    }
    return;
  }
  for (const auto& [start, end] : starts.capital_runs()) f(std::size_t{start}, std::size_t{end});
}

// Where the patterns of codes made of capitals and digits can start, from
// the runs of ASCII capitals and digits: at least `length` characters of
// the run from the start, and, when `digits_at` < `length`, ASCII digits in
// [start + digits_at, start + digits_at + digit_count).
std::vector<StartPosition> capital_run_starts(const StartIndex& index, std::size_t length,
                                              std::size_t digits_at = 0,
                                              std::size_t digit_count = 0);
// The same for the starts in [from, to) only.
std::vector<StartPosition> capital_run_starts(const StartIndex& index, std::size_t length,
                                              std::size_t digits_at, std::size_t digit_count,
                                              std::size_t from, std::size_t to);

}  // namespace ostrel
