#include "resolve/mention_blocks.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "resolve/resolve.h"
#include "resolve/text_order.h"

namespace ostrel {

bool is_block_break(char32_t c) {
  // Widenings take ideographs, letters, digits, spaces, 室 and 号, ·, -
  // and －; joins take one space between addresses; merges and pieces
  // stay inside candidates. None of these is among the characters here.
  switch (c) {
    case U'\n':
    case U'，':
    case U'。':
    case U'；':
    case U'、':
    case U'：':
    case U'（':
    case U'）':
    case U'“':
    case U'”':
    case U',':
    case U'.':
    case U';':
    case U':':
    case U'(':
    case U')':
      return true;
    default:
      return false;
  }
}

namespace {

// A mention repeating a candidate of this kind and source (same range and
// kind) changes nothing: repairs and plausibility treat Rule, Dict and
// Unsure alike, so both arrive at ownership with the same range, and the
// candidate comes first (no lower priority, same length, earlier in the
// list). If it took its range or merged into a span of its kind, that span
// covers the mention, which merges into it without moving anything. If it
// kept its longest free run, the rest of its range has no free run half as
// long; if it kept nothing, the free runs have only shrunk since. Either
// way the mention keeps nothing. Addresses claim pieces and are left out.
bool is_repeated_by(const Span& candidate) {
  return (candidate.kind == Kind::Person || candidate.kind == Kind::Org) &&
         (candidate.source == Source::Rule || candidate.source == Source::Dict ||
          candidate.source == Source::Unsure);
}

}  // namespace

MentionBlocks::MentionBlocks(const TextView& view, const std::vector<Span>& mentions)
    : view_(view), size_(view.size()), bits_(view.size() / 64 + 1, 0) {
  for (std::size_t i = 0; i < mentions.size(); ++i) {
    const Span& m = mentions[i];
    if (m.source == Source::Dict && is_repeated_by(m) && has_key(m)) {
      keys_.emplace_back(key_of(m), static_cast<uint32_t>(i));
    }
  }
  std::sort(keys_.begin(), keys_.end());
  repeated_.assign(mentions.size(), 0);
}

void MentionBlocks::set_range(std::size_t start, std::size_t end) {
  if (start >= end) return;
  const std::size_t first = start / 64;
  const std::size_t last = (end - 1) / 64;
  const uint64_t head = ~uint64_t{0} << (start % 64);
  const uint64_t tail = ~uint64_t{0} >> (63 - (end - 1) % 64);
  if (first == last) {
    bits_[first] |= head & tail;
    return;
  }
  bits_[first] |= head;
  for (std::size_t w = first + 1; w < last; ++w) bits_[w] = ~uint64_t{0};
  bits_[last] |= tail;
}

void MentionBlocks::cover(const Span& s) {
  cover_range(s);
  if (keys_.empty() || !is_repeated_by(s) || !has_key(s)) return;
  const uint64_t key = key_of(s);
  for (auto it = std::lower_bound(keys_.begin(), keys_.end(), std::make_pair(key, uint32_t{0}));
       it != keys_.end() && it->first == key; ++it) {
    repeated_[it->second] = 1;
  }
}

std::size_t MentionBlocks::break_after(std::size_t from) const {
  for (std::size_t i = from; i < size_; ++i) {
    if (!bit(i) && is_block_break(view_.chars[i])) return i;
  }
  return size_;
}

std::vector<Span> MentionBlocks::mark_touched(std::vector<Span> mentions) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < mentions.size(); ++i) {
    if (!repeated_[i]) mentions[kept++] = mentions[i];
  }
  mentions.resize(kept);
  std::vector<char>().swap(repeated_);
  std::vector<std::pair<uint64_t, uint32_t>>().swap(keys_);
  // Where the mentions start, one bit a character. A mention's own
  // characters are covered, so the first uncovered break after its end is
  // the first after its start: a block depends on the starts alone, which
  // are thus walked in order instead of sorting the mentions, whose list
  // is large on a large text. It comes term after term, each term's in
  // text order; taken part by part of the text (see TextOrder), the bits
  // the mentions set stay near one another.
  std::vector<uint64_t> starts(bits_.size(), 0);
  const TextOrder order(mentions, size_);
  for (std::size_t k = 0; k < order.size(); ++k) {
    const Span& m = mentions[order[k]];
    cover_range(m);
    if (m.start < m.end && m.end <= size_) starts[m.start / 64] |= uint64_t{1} << (m.start % 64);
  }
  // Blocks [left, right), each ending at an uncovered break or the end of
  // the text. A mention starting before the last block's right end lies
  // inside that block; the walks between blocks never pass over a
  // character twice.
  //
  // The walks read the characters around each start: on a large text,
  // which the nearer caches do not hold, those of the starts some words
  // on are fetched early, the starts lying too far apart for the hardware.
  constexpr std::size_t kAheadWords = 16;
  const std::size_t fetched = size_ > TextOrder::kSmallText ? starts.size() : 0;
  std::vector<std::pair<std::size_t, std::size_t>> blocks;
  for (std::size_t w = 0; w < starts.size(); ++w) {
    if (w + kAheadWords < fetched) {
      for (uint64_t word = starts[w + kAheadWords]; word != 0; word &= word - 1) {
        const std::size_t start =
            (w + kAheadWords) * 64 + static_cast<std::size_t>(std::countr_zero(word));
        __builtin_prefetch(view_.chars.data() + start - 1);
      }
    }
    for (uint64_t word = starts[w]; word != 0; word &= word - 1) {
      const std::size_t start = w * 64 + static_cast<std::size_t>(std::countr_zero(word));
      if (!blocks.empty() && start < blocks.back().second) continue;
      const std::size_t floor = blocks.empty() ? 0 : blocks.back().second;
      std::size_t left = start;
      while (left > floor && !(!bit(left - 1) && is_block_break(view_.chars[left - 1]))) --left;
      blocks.emplace_back(left, break_after(start));
    }
  }
  std::fill(bits_.begin(), bits_.end(), 0);
  for (const auto& [left, right] : blocks) set_range(left, right);
  return mentions;
}

void MentionBlocks::drop_touched(std::vector<Span>& resolved) const {
  std::erase_if(resolved, [&](const Span& s) { return touched(s); });
  // When most blocks are redone, the room of the spans gone goes back
  // before their candidates are unpacked.
  if (resolved.size() < resolved.capacity() / 2) resolved.shrink_to_fit();
}

std::vector<Span> resolve_touched_blocks(std::vector<Span> kept, std::vector<Span> again,
                                         const TextView& view, PlausibilityMemo* memo) {
  std::vector<Span> redone = resolve_spans(std::move(again), view, memo);
  // Both lists are sorted by start and lie in different blocks: merged in
  // place from the back, the kept spans of equal start first, as
  // std::merge would, without a third list as large as the text's spans.
  std::size_t i = kept.size();
  std::size_t j = redone.size();
  kept.resize(i + j);
  for (std::size_t k = i + j; j > 0;) {
    if (i > 0 && redone[j - 1].start < kept[i - 1].start) {
      kept[--k] = kept[--i];
    } else {
      kept[--k] = redone[--j];
    }
  }
  return kept;
}

}  // namespace ostrel
