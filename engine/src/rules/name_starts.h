// Start positions of the name patterns, narrower than their first
// character: the first two characters of a listed word, or a start
// character with a needed character a few characters on, taken from the
// rule pass's index of anchor characters.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/match_walk.h"
#include "rules/reference_scan.h"
#include "rules/rule_context.h"
#include "rules/start_index.h"
#include "rules/start_sets.h"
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

// The Chinese labels after which, and the titles before which, an English
// name stands (联系人：John Smith, John Smith先生).
inline constexpr std::string_view kChineseNameLabels =
    "联系人|负责人|姓名|法定代表人|代表|经理|总监|董事|律师|医生|患者|客户|收件人|申请人|"
    "被申请人|原告|被告|甲方代表|乙方代表";

// The marks that stand for a character of a name masked by hand (张某明).
inline constexpr std::u32string_view kMaskChars = U"某*＊×";
// The dots inside transliterated names (阿依古丽·买买提).
inline constexpr std::u32string_view kNameDots = U"·•・";
// Every roster header holds one of these characters (序号, 工号).
inline constexpr std::u32string_view kRosterMarks = U"号序";

// The sets of the rule pass's index at which the name blocks' start lists
// are anchored, all dense: the first characters of the name labels, of the
// role and addressing words, of the possessive contact words, of the
// titles (with 老 and 小, and the courtesy words 先生, 女士, 小姐), and the
// marks (the masks, the name dots and the roster marks). Each block reads
// only the list of its own words, so that a large text's characters are
// not read once per block at every anchor of all of them. They are named
// with the others in start_sets.h (kNameLabelFirsts, kRoleWordFirsts,
// kContactWordFirsts, kTitleFirsts, kNameMarks).

// The positions i of the index's view passing `keep(i)`, ascending; `keep`
// must refuse every position whose character is not in the dense set `id`.
// Taken from the index's list of the set, or from a walk over a text too
// large for the index to list it.
template <typename Keep>
std::vector<StartPosition> listed_positions(const StartIndex& starts, StartSetId id,
                                            std::size_t from, std::size_t to, Keep keep) {
  std::vector<StartPosition> kept;
  if (starts.dense_listed()) {
    const std::span<const StartPosition> all = starts.of(id);
    const auto first = std::lower_bound(all.begin(), all.end(), from);
    for (auto it = first; it != all.end() && *it < to; ++it)
      if (keep(std::size_t{*it})) kept.push_back(*it);
  } else {
    for (std::size_t i = from; i < std::min(to, starts.view().size()); ++i)
      if (keep(i)) kept.push_back(static_cast<StartPosition>(i));
  }
  return kept;
}

// The same over the whole view.
template <typename Keep>
std::vector<StartPosition> listed_positions(const StartIndex& starts, StartSetId id, Keep keep) {
  return listed_positions(starts, id, 0, starts.view().size(), keep);
}

// The positions where a word of `words` can begin (WordStarts::at), from
// the list of the dense set `id`, which must hold the words' first
// characters; those in [from, to) only.
inline std::vector<StartPosition> listed_word_starts(const StartIndex& starts, StartSetId id,
                                                     const WordStarts& words, std::size_t from,
                                                     std::size_t to) {
  const std::u32string_view chars = starts.view().chars;
  return listed_positions(starts, id, from, to, [&](std::size_t i) {
    return words.firsts().contains(chars[i]) && words.at(chars, i);
  });
}

inline std::vector<StartPosition> listed_word_starts(const StartIndex& starts, StartSetId id,
                                                     const WordStarts& words) {
  return listed_word_starts(starts, id, words, 0, starts.view().size());
}

// The positions s passing `keep(s)` that have one of `anchors` (ascending)
// between `near` and `far` positions on (both inclusive), ascending: where
// a pattern can start when each of its matches holds an anchor there.
// Each position is tested once.
template <typename Keep>
std::vector<StartPosition> starts_before_anchors(std::span<const StartPosition> anchors,
                                                 std::size_t near, std::size_t far, Keep keep) {
  std::vector<StartPosition> kept;
  std::size_t next = 0;  // the positions below have been tested
  for (const StartPosition a : anchors) {
    if (a < near) continue;
    const std::size_t hi = a - near;
    for (std::size_t s = std::max(next, a >= far ? a - far : std::size_t{0}); s <= hi; ++s)
      if (keep(s)) kept.push_back(static_cast<StartPosition>(s));
    next = std::max(next, hi + 1);
  }
  return kept;
}

}  // namespace ostrel
