// Bare runs of digits (mobile, landline, identity-card and bank-card
// numbers): what kind a run is, from its length, prefix, check characters
// and the words just before it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "rules/blocks.h"

namespace ostrel {

class PartBlock;

// The first run of digits at or after character `from`, as the pattern
// "(?:\+?86[ \-]?)?[0-9](?:[ \-—－]?[0-9])*[Xx]?" would find it: [start,
// end) in characters. False when there is none. Found by hand, since the
// regular-expression engine keeps a backtracking point per digit, which on
// a long run outgrows its stack.
bool next_digit_run(std::u32string_view chars, std::size_t from, std::size_t& start,
                    std::size_t& end);

// The kind of the digit string `digits` (ASCII digits, at most one final X
// or x) of a run starting at character `start` of `chars`: Phone, Landline,
// IdNumber or BankCard as a kind byte, or kNoKind. `had_separators` tells
// whether the run was written in several pieces.
uint8_t classify_digit_run(std::u32string_view chars, std::size_t start, std::string_view digits,
                           bool had_separators);

// Which context word lists have been looked up before one start position
// (`asked`) and which were found there (`found`), a bit per list.
struct ContextMemo {
  uint8_t asked = 0;
  uint8_t found = 0;
};

// The same, reusing and adding to the answers in `memo`, which must come
// from calls for the same `chars` and `start`.
uint8_t classify_digit_run(std::u32string_view chars, std::size_t start, std::string_view digits,
                           bool had_separators, ContextMemo& memo);

RuleBlock detect_digit_runs;

// The part-wise form of the block.
std::unique_ptr<PartBlock> digit_run_part_block();

}  // namespace ostrel
