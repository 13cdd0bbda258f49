// Where mentions found after a resolution can change it. Resolution is
// local: its steps weigh spans that overlap, touch or lie a few characters
// apart, and none of them makes a span take a break character (a line
// break, clause or sentence punctuation, a bracket or quotation mark) that
// no candidate covers. Such a character therefore parts the text into
// blocks that resolve on their own: resolving a list gives, in every
// block, what resolving the block's own candidates (in list order) gives.
// Adding mentions changes only the blocks that hold one, so a second
// resolution redoes those blocks and keeps the first result elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/kinds.h"
#include "text/text_view.h"

namespace ostrel {

class PlausibilityMemo;

// Whether no step of resolution ever makes a span take `c`.
bool is_block_break(char32_t c);

class MentionBlocks {
 public:
  // One bit per character of the view, which must outlive this.
  MentionBlocks(const TextView& view, const std::vector<Span>& mentions);

  // Gives the characters of a candidate of the first resolution, and
  // notes the mentions it repeats.
  void cover(const Span& s);
  // Once every candidate is covered: drops the mentions that cannot change
  // the resolution and marks the blocks holding one of the others, which
  // are returned in their order.
  std::vector<Span> mark_touched(std::vector<Span> mentions);

  // Whether a candidate takes part in redoing the touched blocks: it lies
  // in one of them. Empty or outside candidates, which resolution drops
  // before they meet any other, do not.
  bool takes_part(const Span& s) const { return s.start < s.end && s.end <= size_ && bit(s.start); }
  // Whether a span of a resolution lies in a touched block.
  bool touched(const Span& s) const { return bit(s.start); }
  // Removes the spans of a resolution that lie in a touched block, and
  // gives their room back when most of them go.
  void drop_touched(std::vector<Span>& resolved) const;

 private:
  // A person or organisation span as one number: start, length and kind,
  // ordered as (start, end, kind); spans that do not fit have none.
  static bool has_key(const Span& s) {
    return s.start < s.end && s.start < (uint64_t{1} << 39) && s.end - s.start < (1u << 16);
  }
  static uint64_t key_of(const Span& s) {
    return uint64_t{s.start} << 25 | uint64_t{s.end - s.start} << 9 | static_cast<uint64_t>(s.kind);
  }

  bool bit(std::size_t pos) const { return (bits_[pos / 64] >> (pos % 64)) & 1; }
  void set_range(std::size_t start, std::size_t end);
  void cover_range(const Span& s) {
    if (s.start < s.end && s.end <= size_) set_range(s.start, s.end);
  }
  // The first uncovered break at `from` or after, or the text's size.
  std::size_t break_after(std::size_t from) const;

  const TextView& view_;
  std::size_t size_;
  // First the covered characters, then the touched blocks' characters.
  std::vector<uint64_t> bits_;
  // The keys of the mentions that may repeat a candidate, with their
  // numbers, in order.
  std::vector<std::pair<uint64_t, uint32_t>> keys_;
  std::vector<char> repeated_;
};

// The resolution of the candidates and the mentions together, from `kept`,
// the spans of the resolution of the candidates alone outside the touched
// blocks, and `again`, the candidates that take part (the candidates in
// list order, then the mentions).
std::vector<Span> resolve_touched_blocks(std::vector<Span> kept, std::vector<Span> again,
                                         const TextView& view, PlausibilityMemo* memo);

// resolve_spans(candidates followed by mentions), given `first`, the
// resolution of the candidates alone, with the same memo. `candidates`
// offers for_each(f) over its spans in order and unpack_if(extra, keep),
// the spans for which keep holds, in order, after which it may be empty.
template <class CandidateList>
std::vector<Span> resolve_with_mentions(std::vector<Span> first, CandidateList& candidates,
                                        std::vector<Span> mentions, const TextView& view,
                                        PlausibilityMemo* memo) {
  if (mentions.empty()) return first;
  MentionBlocks blocks(view, mentions);
  candidates.for_each([&](const Span& s) { blocks.cover(s); });
  mentions = blocks.mark_touched(std::move(mentions));
  if (mentions.empty()) return first;
  blocks.drop_touched(first);
  std::vector<Span> again =
      candidates.unpack_if(mentions.size(), [&](const Span& s) { return blocks.takes_part(s); });
  again.insert(again.end(), mentions.begin(), mentions.end());
  std::vector<Span>().swap(mentions);
  return resolve_touched_blocks(std::move(first), std::move(again), view, memo);
}

}  // namespace ostrel
