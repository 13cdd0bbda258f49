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
#include <vector>

#include "rules/blocks.h"
#include "rules/match_walk.h"
#include "rules/start_index.h"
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

// As positions_before(anchors, near, far), the positions inside `part`
// only: those before the anchors from near past the part's start to far
// past its end.
inline std::vector<StartPosition> positions_before_in(std::span<const StartPosition> anchors,
                                                      std::size_t near, std::size_t far,
                                                      TextPart part) {
  std::vector<StartPosition> positions =
      positions_before(in_part(anchors, TextPart{part.from + near, part.to + far}), near, far);
  std::erase_if(positions, [&](StartPosition s) { return s < part.from || s >= part.to; });
  return positions;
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

// A block of one anchored pattern (single_attempt_pattern) tried at the
// positions `starts(view, part)` gives for each part, ascending and inside
// the part, that hands each match to `take(view, match, out)`. A match
// found in one part keeps the next from beginning inside it.
template <typename Starts, typename Take>
class AnchoredBlock : public PartBlock {
 public:
  AnchoredBlock(const Regex& anchored, Starts starts, Take take)
      : anchored_(anchored), starts_(starts), take_(take) {}
  void run(const TextView& view, TextPart part, Candidates& out) override {
    const auto positions = starts_(view, part);
    for_each_match_starting(anchored_, view, positions, next_free_,
                            [&](const Match& m) { take_(view, m, out); });
  }

 private:
  const Regex& anchored_;
  Starts starts_;
  Take take_;
  std::size_t next_free_ = 0;
};

template <typename Starts, typename Take>
std::unique_ptr<PartBlock> anchored_block(const Regex& anchored, Starts starts, Take take) {
  return std::make_unique<AnchoredBlock<Starts, Take>>(anchored, starts, take);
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
std::unique_ptr<PartBlock> plate_part_block();                // 6
std::unique_ptr<PartBlock> ipv4_part_block();                 // 8
std::unique_ptr<PartBlock> possessive_name_part_block();      // 14
std::unique_ptr<PartBlock> courtesy_name_part_block();        // 15
std::unique_ptr<PartBlock> titled_name_part_block();          // 16
std::unique_ptr<PartBlock> estate_part_block();               // 22
std::unique_ptr<PartBlock> bank_branch_part_block();          // 25
std::unique_ptr<PartBlock> village_group_part_block();        // 27
std::unique_ptr<PartBlock> labelled_address_part_block();     // 28
std::unique_ptr<PartBlock> street_community_part_block();     // 29
std::unique_ptr<PartBlock> labelled_name_part_block();        // 12
std::unique_ptr<PartBlock> role_name_part_block();            // 13
std::unique_ptr<PartBlock> quantity_part_block();             // 34

// Moves the end of a Landline candidate over the extension written after
// it (extend_landlines, one span at a time).
void extend_landline(const TextView& view, Span& span);

}  // namespace ostrel
