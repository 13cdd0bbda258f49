// Blocks of the rule pass that run over a large text one part at a time.
//
// Over a text larger than the last-level cache, a block that walks the
// whole text leaves it in memory for the next block, which fetches the same
// characters, bytes and start lists again. Run part by part instead, every
// block of a part finds that part's data where the first one fetched it.
// A part-wise block tries only the match starts inside the part, but reads
// the characters on both sides as far as its patterns reach, and carries
// from one part to the next whatever its walk carries from one match to the
// next, so that its candidates over all parts are those of one walk over
// the whole text, in the same order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>

#include "rules/blocks.h"
#include "rules/match_walk.h"
#include "text/text_view.h"

namespace ostrel {

// The character positions [from, to) of one part.
struct TextPart {
  std::size_t from = 0;
  std::size_t to = 0;
};

// The positions of an ascending list that lie inside `part`.
inline std::span<const StartPosition> in_part(std::span<const StartPosition> list,
                                              TextPart part) {
  const auto first = std::lower_bound(list.begin(), list.end(), part.from);
  const auto last = std::lower_bound(first, list.end(), part.to);
  return list.subspan(static_cast<std::size_t>(first - list.begin()),
                      static_cast<std::size_t>(last - first));
}

class PartBlock {
 public:
  virtual ~PartBlock() = default;
  // Appends the candidates of one part. The parts come in text order and
  // cover the text; each block object serves one view.
  virtual void run(const TextView& view, TextPart part, Candidates& out) = 0;
  // Appends what the block gathers over the parts to give at the end.
  virtual void finish(const TextView& /*view*/, Candidates& /*out*/) {}
};

// The block over the whole view as one part.
inline void run_as_one_part(PartBlock& block, const TextView& view, Candidates& out) {
  block.run(view, TextPart{0, view.size()}, out);
  block.finish(view, out);
}

// The part-wise forms of blocks of blocks.h (same numbers).
std::unique_ptr<PartBlock> digit_run_part_block();            // 1
std::unique_ptr<PartBlock> bracketed_landline_part_block();   // 2
std::unique_ptr<PartBlock> email_part_block();                // 3
std::unique_ptr<PartBlock> credit_code_part_block();          // 4
std::unique_ptr<PartBlock> passport_part_block();             // 5
std::unique_ptr<PartBlock> association_plate_part_block();    // 7
std::unique_ptr<PartBlock> wechat_id_part_block();            // 9
std::unique_ptr<PartBlock> qq_number_part_block();            // 10
std::unique_ptr<PartBlock> labelled_name_part_block();        // 12
std::unique_ptr<PartBlock> role_name_part_block();            // 13
std::unique_ptr<PartBlock> quantity_part_block();             // 34

// Moves the end of a Landline candidate over the extension written after
// it (extend_landlines, one span at a time).
void extend_landline(const TextView& view, Span& span);

}  // namespace ostrel
