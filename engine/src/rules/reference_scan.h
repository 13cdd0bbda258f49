// Start sets for the label-led patterns of the reference-number and
// identifier recognisers, walked with for_each_match_at_starts or
// for_each_match_at_word_starts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rules/rule_context.h"
#include "rules/start_index.h"
#include "rules/start_sets.h"

namespace ostrel {

// The characters with which the words of a "|"-separated list begin.
StartChars word_start_chars(std::string_view bar_list);
// The same as a string, for a start set's maker.
std::u32string word_first_chars(std::string_view bar_list);

// Where a word of a "|"-separated list can begin: at a character that
// begins one, followed by the second character of such a word (or by
// anything, for a word of one character). Far cheaper to ask than a
// pattern's attempt, and most positions of a Chinese text that pass the
// first test fail the second.
class WordStarts {
 public:
  explicit WordStarts(std::string_view bar_list);
  // Requires i < chars.size(). A walk asks firsts() first, inline, and
  // this only at the characters that pass.
  bool at(std::u32string_view chars, std::size_t i) const;
  bool at(const TextView& view, std::size_t i) const { return at(view.chars, i); }
  // The positions of the view where a word can begin, ascending.
  std::vector<StartPosition> positions(const TextView& view) const;
  const StartChars& firsts() const { return firsts_; }

 private:
  StartChars firsts_;
  StartChars singles_;  // first characters of one-character words
  // The words' first two characters as keys (first << 32 | second, with
  // kUsed set) in an open-addressing table at most a quarter full, 0 in the
  // empty slots: one or two probes where a search through the sorted keys
  // took nine hard-to-predict steps.
  static constexpr uint64_t kUsed = uint64_t{1} << 63;
  std::vector<uint64_t> pairs_;
  unsigned shift_ = 64;  // 64 less the table's log2 size
  std::size_t mask_ = 0;
};

// The word starts of the "|"-separated list `List`, built once.
template <const std::string_view& List>
const WordStarts& word_starts_of() {
  static const WordStarts starts(List);
  return starts;
}

// The start set of the positions where a word of `List` can begin
// (word_starts_of<List>().at), asked in the index's walk while the
// characters there are in cache.
template <const std::string_view& List>
StartSetDef word_start_set() {
  return {word_first_chars(List), [](std::u32string_view chars, std::size_t i) {
            return word_starts_of<List>().at(chars, i);
          }};
}

// Calls f(match) for the successive non-overlapping matches of `anchored`
// (a pattern compiled from single_attempt_pattern or starting with \G, every
// match of which begins with a word of `words`), trying only where a word
// can begin. `firsts` are the positions (ascending) of the characters of
// words.firsts() in the view.
template <typename F>
void for_each_match_at_word_starts(const TextView& view, const Regex& anchored,
                                   const WordStarts& words, std::span<const StartPosition> firsts,
                                   F&& f) {
  std::vector<StartPosition> positions;
  for (StartPosition i : firsts)
    if (words.at(view.chars, i)) positions.push_back(i);
  for_each_match_starting(anchored, view, positions, f);
}

}  // namespace ostrel
