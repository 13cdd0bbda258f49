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
#include <string_view>
#include <vector>

#include "pattern/regex.h"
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
inline std::span<const StartPosition> in_part(std::span<const StartPosition> list, TextPart part) {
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
  // cover the text; each block object serves one view, and `starts` is its
  // index.
  virtual void run(const TextView& view, const StartIndex& starts, TextPart part,
                   Candidates& out) = 0;
  // Appends what the block gathers over the parts to give at the end.
  virtual void finish(const TextView&, const StartIndex&, Candidates& /*out*/) {}
};

// A block of several walks, each carrying its own `State` from part to
// part; a walk gets a `Walker` built as {view, out, starts, part, state}.
// Over the whole text in one part each walk's candidates go straight out;
// over several parts each walk keeps its own until the end, so that they go
// out walk after walk, as from one part.
template <typename Walker, typename State, std::size_t kCount>
class WalkListBlock : public PartBlock {
 public:
  using Walk = void (*)(Walker&);
  explicit WalkListBlock(const Walk (&walks)[kCount]) : walks_(walks) {}

  void run(const TextView& view, const StartIndex& starts, TextPart part,
           Candidates& out) override {
    const bool whole = part.from == 0 && part.to == view.size();
    for (std::size_t k = 0; k < kCount; ++k) {
      Walker walker{view, whole ? out : found_[k], starts, part, states_[k]};
      walks_[k](walker);
    }
  }

  void finish(const TextView& /*view*/, const StartIndex& /*starts*/, Candidates& out) override {
    for (Candidates& list : found_) {
      out.insert(out.end(), list.begin(), list.end());
      Candidates().swap(list);
    }
  }

 private:
  const Walk (&walks_)[kCount];
  Candidates found_[kCount];
  State states_[kCount];
};

// The matches Regex::for_each gives of a pattern every match of which
// begins with a label word, walked a part at a time. A part with no label
// word in its bytes (nor in the few after it, where a word begun in it
// ends) has no match beginning in it: its bytes are not searched, and the
// walk goes on from its end. `has_label` is asked of such a stretch of
// bytes; the label of a match ends at most `reach` bytes after its start.
class LabelLedWalk {
 public:
  template <typename HasLabel, typename F>
  void run(const Regex& re, const TextView& view, TextPart part, std::size_t reach,
           HasLabel has_label, F&& f) {
    const std::string_view text = view.text;
    const std::size_t from = view.byte_at_char(part.from);
    const std::size_t to = view.byte_at_char(part.to);
    if (!pending_ && !done_ &&
        !has_label(text.substr(from, std::min(text.size(), to + reach) - from))) {
      pos_ = std::max(pos_, to);
      return;
    }
    // As Regex::for_each, with the first match past the part kept for the
    // part it begins in.
    while (true) {
      if (!pending_) {
        if (done_ || pos_ > text.size() || !re.search(text, pos_, m_)) {
          done_ = true;
          return;
        }
        const bool repeated = m_.empty() && m_.end() == last_end_;
        pos_ = m_.empty() ? m_.end() + utf8_char_len_at(text, m_.end()) : m_.end();
        if (repeated) continue;
        last_end_ = m_.end();
        pending_ = true;
      }
      if (m_.start() >= to) return;
      pending_ = false;
      f(static_cast<const Match&>(m_));
    }
  }

 private:
  Match m_;
  std::size_t pos_ = 0;
  std::size_t last_end_ = kNoPos;
  bool pending_ = false;  // m_ is the next match, not handed on yet
  bool done_ = false;
};

// The block over the whole view as one part.
inline void run_as_one_part(PartBlock& block, const TextView& view, const StartIndex& starts,
                            Candidates& out) {
  block.run(view, starts, TextPart{0, view.size()}, out);
  block.finish(view, starts, out);
}

// A block of one anchored pattern (single_attempt_pattern) tried at the
// positions `starts(index, part)` gives for each part, ascending and inside
// the part, that hands each match to `take(view, match, out)`. A match
// found in one part keeps the next from beginning inside it.
template <typename Starts, typename Take>
class AnchoredBlock : public PartBlock {
 public:
  AnchoredBlock(const Regex& anchored, Starts starts, Take take)
      : anchored_(anchored), starts_(starts), take_(take) {}
  void run(const TextView& view, const StartIndex& starts, TextPart part,
           Candidates& out) override {
    const auto positions = starts_(starts, part);
    for_each_match_starting(anchored_, view, positions, next_free_,
                            [&](const Match& m) { take_(view, m, out); });
  }

 private:
  const Regex& anchored_;
  Starts starts_;
  Take take_;
  std::size_t next_free_ = 0;
};

// By value: a block run over one part (a short text) lives on the stack.
template <typename Starts, typename Take>
AnchoredBlock<Starts, Take> anchored_block(const Regex& anchored, Starts starts, Take take) {
  return AnchoredBlock<Starts, Take>(anchored, starts, take);
}

// Starts for anchored_block: the listed positions of one start set inside
// the part.
inline auto listed_in_part(StartSetId set) {
  return [set](const StartIndex& starts, TextPart part) {
    const auto listed = in_part(starts.of(set), part);
    return std::vector<StartPosition>(listed.begin(), listed.end());
  };
}

}  // namespace ostrel
