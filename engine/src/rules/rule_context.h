// Tests of the surroundings that the rule recognisers share: context words
// before a number, neighbour characters, and the checks every rule-found
// person name goes through. Word lists live in rules/word_lists.h.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/regex.h"
#include "rules/blocks.h"
#include "rules/match_walk.h"
#include "text/text_view.h"
#include "text/unicode.h"

namespace ostrel {

// ---- Characters and neighbours.

// Whether `text` holds one of `words` anywhere. A pattern that needs one
// of them in every match cannot match a text without them, and the byte
// search is far cheaper than the pattern's own search. Where `text` is the
// view of `starts` or a stretch of it, the index rules most absent words out
// without a search.
bool text_has_any(const StartIndex& starts, std::string_view text,
                  std::initializer_list<std::string_view> words);

// Neighbour tests: a position outside the text fails every test, so a match
// at the start or end of the text passes "no digit next to it".
bool is_ascii_digit_at(const TextView& view, std::size_t pos);
bool is_ascii_alnum_at(const TextView& view, std::size_t pos);
// The same for the character before `pos` (none when pos is 0).
bool is_ascii_digit_before(const TextView& view, std::size_t pos);
bool is_ascii_alnum_before(const TextView& view, std::size_t pos);

// The characters a surname of SURNAMES can start with.
const StartChars& surname_start_chars();

// The pattern tried at one position only (single_attempt_pattern).
std::string anchored_pattern(std::string_view pattern);

// ---- Context words.

using ContextWords = std::span<const std::u32string_view>;

// The characters a context word is looked for in: the last 12 non-space
// characters of the 24 characters before `pos` (pos <= chars.size()). So a
// keyword counts only close to the number, and spaces use up the window
// without counting. Built once when several word lists are tried at one
// position.
class ContextWindow {
 public:
  // How far before `pos` the window looks.
  static constexpr std::size_t kReach = 24;

  ContextWindow(std::u32string_view chars, std::size_t pos);
  bool contains_any(ContextWords words) const;

 private:
  static constexpr std::size_t kKeep = 12;
  char32_t kept_[kKeep];
  std::size_t size_ = 0;
};

// Whether a word of `words` occurs in the ContextWindow before `pos`.
bool has_context_before(std::u32string_view chars, std::size_t pos, ContextWords words);
bool has_context_before(std::u32string_view chars, std::size_t pos,
                        std::initializer_list<std::u32string_view> words);
// The same over the first n characters at `chars`.
inline bool has_context_before(const char32_t* chars, std::size_t n, std::size_t pos,
                               ContextWords words) {
  return has_context_before(std::u32string_view(chars, n), pos, words);
}

// ---- Person names.

// Whether `ch` is a one-character entry of SURNAMES.
bool is_single_surname(char32_t ch);

// SURNAMES without the one-character entries that are everyday words
// (AMBIGUOUS_SURNAME_CHARS), "|"-separated, in the original order. Built
// once on first use.
std::string_view build_surname_list();

// Pattern pieces matching exactly what the alternations "(?:SURNAMES)" and
// "(?:" + build_surname_list() + ")" match, with the same preference for
// two-character surnames, but with the one-character ones folded into one
// character class so that the engine does not try hundreds of branches at
// every position. Built once on first use.
std::string_view surname_pattern();
std::string_view filtered_surname_pattern();
// The same for COMMON_SURNAMES (all one character).
std::string_view common_surname_pattern();

// Whether `text` begins with a word of PERSON_STOP_WORDS.
bool starts_with_person_stop_word(std::string_view text);

// Whether the character at `pos` closes a common two-character word with the
// one before it (公司, 由于, 2周 …), so that it cannot start a name there.
// False at position 0. Requires pos < view.size().
bool ends_in_common_word(const TextView& view, std::size_t pos);

// The pieces of a name written with middle dots (·, •, ・), in order, empty
// pieces included. The pieces point into `text`.
std::vector<std::string_view> split_name_parts(std::string_view text);

// Appends [start, end) as a rule-found Person unless the text begins with a
// stop word, its first character ends a common word with the character
// before it, or it reads as an ambiguous surname character followed by a
// verb. Requires start < end <= view.size().
void push_person_candidate(const TextView& view, Candidates& out, std::size_t start,
                           std::size_t end);

// ---- Spans.

// Appends a rule-found span.
inline void push_rule_span(Candidates& out, std::size_t start, std::size_t end, Kind kind) {
  out.push_back(Span{start, end, kind, Source::Rule});
}

}  // namespace ostrel
