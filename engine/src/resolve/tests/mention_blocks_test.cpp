/*
 * Checks that resolving again only the blocks that mentions touch gives the spans a single
 * resolution of candidates and mentions together gives, and that the touched blocks match a plain
 * reference reading. A block runs between break characters that no candidate covers; a mention
 * marks the block from the uncovered break before it to the first uncovered break after its end.
 * Each test builds MentionBlocks from the view and the mentions, calls cover for every candidate,
 * then mark_touched, and only after that asks takes_part or touched.
 */
#include "resolve/mention_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "resolve/plausibility.h"
#include "resolve/tests/fixture.h"
#include "resolve/text_order.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

// A plain list as resolve_with_mentions reads its candidates.
struct ListOfSpans {
  // The candidates as given, read in list order.
  std::vector<Span> spans;
  template <class F>
  void for_each(F f) const {
    for (const Span& s : spans) f(s);
  }
  // Copies the spans that `keep` accepts, in order, and reserves room for `extra` spans beyond the
  // list's own; `spans` itself is left unchanged.
  template <class Keep>
  std::vector<Span> unpack_if(std::size_t extra, Keep keep) {
    std::vector<Span> out;
    out.reserve(spans.size() + extra);
    for (const Span& s : spans) {
      if (keep(s)) out.push_back(s);
    }
    return out;
  }
};

// The second resolution as finish_spans runs it, and the plain one.
std::vector<Span> resolved_again(const Doc& doc, const std::vector<Span>& candidates,
                                 const std::vector<Span>& mentions) {
  // One memo for both resolutions, so the second can read the plausibility verdicts the first
  // stored for this text.
  PlausibilityMemo memo;
  // The first resolution sees the candidates alone, without any mention.
  std::vector<Span> first = resolve_spans(candidates, doc.view(), &memo);
  ListOfSpans list{candidates};
  // The second starts from the first result and rereads the candidates through `list`.
  return resolve_with_mentions(std::move(first), list, mentions, doc.view(), &memo);
}

// The reference: the mentions join the candidates as ordinary spans and everything is resolved
// once, with no memo.
std::vector<Span> resolved_whole(const Doc& doc, std::vector<Span> candidates,
                                 const std::vector<Span>& mentions) {
  candidates.insert(candidates.end(), mentions.begin(), mentions.end());
  return resolve_spans(std::move(candidates), doc.view());
}

// Random texts of words every step reacts to, break characters among them;
// random candidates of every kind and source, some across breaks; mentions
// of names, some repeating a candidate (of a source that counts as a repeat
// or not), some anywhere. Redoing only the touched blocks gives what
// resolving everything again gives.
TEST(MentionBlocks, RedoingTouchedBlocksEqualsResolvingAgain) {
  // 的, 在 and the spaces appear more than once, so they are drawn more often than the other words.
  const std::vector<std::u32string> words = {U"幸福街道办事处",
                                             U"幸福社区居委会",
                                             U"单位：",
                                             U"华远",
                                             U"科技有限公司",
                                             U"长江路",
                                             U"18号",
                                             U"人民法院",
                                             U"城关",
                                             U"法庭",
                                             U"广州市",
                                             U"广东省",
                                             U"张三",
                                             U"3栋2单元",
                                             U"501室",
                                             U"路段",
                                             U"的",
                                             U"在",
                                             U"被告",
                                             U"心内科",
                                             U"财务处",
                                             U"\t",
                                             U" ",
                                             U"\u3000",
                                             U"（",
                                             U"）",
                                             U"12",
                                             U"元",
                                             U"华远公司",
                                             U"工作",
                                             U"，",
                                             U"。",
                                             U"\n",
                                             U"、",
                                             U"：",
                                             U"“",
                                             U"”",
                                             U",",
                                             U".",
                                             U"(",
                                             U")",
                                             U";",
                                             U"号楼",
                                             U"A座",
                                             U"-",
                                             U"淘宝",
                                             U"社区",
                                             U"的",
                                             U"的",
                                             U"在",
                                             U" ",
                                             U" ",
                                             U"18-3号",
                                             U"·",
                                             U"名称：华远的",
                                             U"长江路5号"};
  const Kind name_kinds[] = {Kind::Person, Kind::Address, Kind::Org};
  std::mt19937 rng(20261215);
  // Counts the rounds in which the blocks leave at least one in-text, non-empty candidate out.
  std::size_t redone_less = 0;
  for (int round = 0; round < 20000; ++round) {
    auto [chars, bounds] = random_word_text(rng, words, 16);
    const std::size_t len = chars.size();
    // Two times in three a word boundary, otherwise any position from 0 to len inclusive.
    auto position = [&, &bounds = bounds] {
      return rng() % 3 ? bounds[rng() % bounds.size()] : rng() % (len + 1);
    };
    Doc doc(utf8_from_chars(chars));
    std::vector<Span> candidates;
    const std::size_t count = rng() % 24;
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t a = position();
      std::size_t b = position();
      // Equal ends are kept as an empty candidate, which resolution must drop.
      if (a > b) std::swap(a, b);
      // Mostly short candidates, so breaks stay uncovered.
      if (rng() % 4 && b > a + 6) b = a + 1 + rng() % 6;
      // Half the candidates take a name kind, the rest any kind.
      const Kind kind = rng() % 2 ? name_kinds[rng() % 3] : static_cast<Kind>(rng() % kKindCount);
      candidates.push_back(Span{a, b, kind, static_cast<Source>(rng() % kSourceCount)});
    }
    std::vector<Span> mentions;
    const std::size_t mention_count = rng() % 6;
    for (std::size_t i = 0; i < mention_count; ++i) {
      // Half the mentions copy a candidate, sometimes with another name kind, always with the Dict
      // source, so some are repeats of that candidate and some are not.
      if (!candidates.empty() && rng() % 2) {
        Span m = candidates[rng() % candidates.size()];
        if (rng() % 2) m.kind = name_kinds[rng() % 3];
        m.source = Source::Dict;
        mentions.push_back(m);
        continue;
      }
      std::size_t a = position();
      // One to five characters, clipped at the text's end; a mention starting at len is empty and
      // skipped.
      std::size_t b = std::min(len, a + 1 + rng() % 5);
      if (a >= b) continue;
      mentions.push_back(Span{a, b, name_kinds[rng() % 3], Source::Dict});
    }
    const std::vector<Span> expected = resolved_whole(doc, candidates, mentions);
    const std::vector<Span> got = resolved_again(doc, candidates, mentions);
    // The text and round number are printed so a failing random case can be read back.
    ASSERT_EQ(got, expected) << utf8_from_chars(chars) << " (round " << round << ")";

    // At most one count per round, thanks to the break.
    if (!mentions.empty()) {
      MentionBlocks blocks(doc.view(), mentions);
      for (const Span& c : candidates) blocks.cover(c);
      blocks.mark_touched(mentions);
      for (const Span& c : candidates) {
        // Empty and out-of-text candidates are skipped, since resolution drops them anyway.
        if (c.start < c.end && c.end <= len && !blocks.takes_part(c)) {
          ++redone_less;
          break;
        }
      }
    }
  }
  // The blocks do leave candidates out on these texts.
  EXPECT_GT(redone_less, 1000u);
}

// The touched characters as the plain reading of the blocks gives them:
// the mentions sorted, each one not inside the last block opening a block
// from the uncovered break before it to the first uncovered break after
// its end.
std::vector<bool> touched_by_sorted_mentions(const TextView& view,
                                             const std::vector<Span>& candidates,
                                             const std::vector<Span>& mentions) {
  const std::size_t n = view.size();
  std::vector<bool> covered(n, false);
  auto cover = [&](const Span& s) {
    if (s.start < s.end && s.end <= n) {
      for (std::size_t i = s.start; i < s.end; ++i) covered[i] = true;
    }
  };
  for (const Span& c : candidates) cover(c);
  for (const Span& m : mentions) cover(m);
  // A break is a block-break character that no candidate or mention covers; a covered one joins
  // the blocks on its two sides.
  auto is_break = [&](std::size_t i) { return !covered[i] && is_block_break(view.chars[i]); };
  std::vector<std::pair<std::size_t, std::size_t>> sorted;
  for (const Span& m : mentions) {
    if (m.start < m.end && m.end <= n) sorted.emplace_back(m.start, m.end);
  }
  // Sorted by start, then by end, so mentions sharing a start come shortest first.
  std::sort(sorted.begin(), sorted.end());
  std::vector<bool> touched(n, false);
  // The right end of the last block opened; a mention starting before it lies inside that block
  // and opens nothing.
  std::size_t last_right = 0;
  bool any = false;
  for (const auto& [start, end] : sorted) {
    if (any && start < last_right) continue;
    std::size_t left = start;
    while (left > last_right && !is_break(left - 1)) --left;
    std::size_t right = end;
    while (right < n && !is_break(right)) ++right;
    for (std::size_t i = left; i < right; ++i) touched[i] = true;
    last_right = right;
    any = true;
  }
  return touched;
}

// Many mentions, several starting at one place with different ends, over
// texts dense with breaks: the blocks marked are those of the sorted
// mentions.
TEST(MentionBlocks, TouchedBlocksAreThoseOfTheSortedMentions) {
  // Short words, many of them break characters, so blocks are small and many.
  const std::vector<std::u32string> words = {U"张三", U"华远", U"公司", U"，", U"。", U"\n", U"（",
                                             U"）",   U"、",   U"的",   U"a",  U"12", U" "};
  std::mt19937 rng(1215);
  for (int round = 0; round < 5000; ++round) {
    const std::u32string chars = random_word_text(rng, words, 40).chars;
    const std::size_t len = chars.size();
    Doc doc(utf8_from_chars(chars));
    auto random_span = [&](Source source) {
      // len is at least one, as every text holds at least one non-empty word.
      const std::size_t a = rng() % len;
      const std::size_t b = std::min(len, a + 1 + rng() % 6);
      return Span{a, b, static_cast<Kind>(rng() % kKindCount), source};
    };
    std::vector<Span> candidates;
    // Zero to eleven Rule candidates.
    for (std::size_t i = rng() % 12; i > 0; --i) candidates.push_back(random_span(Source::Rule));
    std::vector<Span> mentions;
    // One to thirty Dict mentions.
    for (std::size_t i = 1 + rng() % 30; i > 0; --i) {
      Span m = random_span(Source::Dict);
      // One later mention in three reuses an earlier mention's start with its own end.
      if (!mentions.empty() && rng() % 3 == 0) {
        // Another term found where an earlier one starts.
        m.start = mentions[rng() % mentions.size()].start;
        m.end = std::min(len, m.start + 1 + rng() % 6);
      }
      mentions.push_back(m);
    }
    MentionBlocks blocks(doc.view(), mentions);
    for (const Span& c : candidates) blocks.cover(c);
    const std::vector<Span> left = blocks.mark_touched(mentions);
    // The reference is fed the mentions mark_touched returns, not all of them, since a mention it
    // leaves out touches no block.
    const std::vector<bool> expected = touched_by_sorted_mentions(doc.view(), candidates, left);
    for (std::size_t i = 0; i < len; ++i) {
      // Each character is probed with a one-character span.
      ASSERT_EQ(blocks.touched(Span{i, i + 1, Kind::Person, Source::Rule}), expected[i])
          << utf8_from_chars(chars) << " at " << i << " (round " << round << ")";
    }
  }
}

// The same on a text large enough for the mentions to be taken part by
// part, with mentions term after term as the later mentions come.
TEST(MentionBlocks, TouchedBlocksOnALargeText) {
  const std::vector<std::u32string> words = {U"张三", U"华远", U"公司", U"，", U"。",
                                             U"\n",   U"的",   U"a",    U"12", U" "};
  std::mt19937 rng(1218);
  std::u32string chars;
  while (chars.size() <= TextOrder::kSmallText + 1000) chars += words[rng() % words.size()];
  const std::size_t len = chars.size();
  Doc doc(utf8_from_chars(chars));
  std::vector<Span> candidates;
  // A candidate every 1 to 200 characters, 1 to 6 long, none in the last eight.
  for (std::size_t at = 0; at + 8 < len; at += 1 + rng() % 200) {
    candidates.push_back(Span{at, at + 1 + rng() % 6, Kind::Person, Source::Rule});
  }
  std::vector<Span> mentions;
  // Five passes, each laying mentions from a start below 500 onward every 1 to 3000 characters, so
  // the list is sorted within a pass but not overall.
  for (int term = 0; term < 5; ++term) {
    for (std::size_t at = rng() % 500; at + 8 < len; at += 1 + rng() % 3000) {
      mentions.push_back(Span{at, at + 2 + rng() % 3, Kind::Org, Source::Dict});
    }
  }
  MentionBlocks blocks(doc.view(), mentions);
  for (const Span& c : candidates) blocks.cover(c);
  const std::vector<Span> left = blocks.mark_touched(mentions);
  const std::vector<bool> expected = touched_by_sorted_mentions(doc.view(), candidates, left);
  std::size_t touched = 0;
  for (std::size_t i = 0; i < len; ++i) {
    ASSERT_EQ(blocks.touched(Span{i, i + 1, Kind::Person, Source::Rule}), expected[i]) << i;
    touched += expected[i];
  }
  // At least one character must be touched, and not all of them.
  EXPECT_GT(touched, 0u);
  EXPECT_LT(touched, len);
}

TEST(MentionBlocks, BlocksEndAtBreaksNoCandidateCovers) {
  // 张三 and 李四 stand in clauses of their own; a candidate over the comma
  // after 王五 joins his clause to the next one.
  Doc doc("张三在北京，李四在上海。王五在广州，赵六在深圳");
  const Span zhang = doc.span("张三", Kind::Person);
  const Span li = doc.span("李四", Kind::Person);
  const Span wang = doc.span("王五", Kind::Person);
  const Span zhao = doc.span("赵六", Kind::Person);
  const Span across = doc.span("广州，赵", Kind::Address);
  const std::vector<Span> candidates = {zhang, li, wang, zhao, across};

  Span mention = li;
  // Another kind, so this is no repeat of the 李四 candidate.
  mention.kind = Kind::Org;  // no repeat: another kind
  mention.source = Source::Dict;
  Span zhao_again = zhao;
  // Same span and kind as the candidate, only the source differs: a repeat.
  zhao_again.source = Source::Dict;
  MentionBlocks blocks(doc.view(), {mention, zhao_again});
  for (const Span& c : candidates) blocks.cover(c);
  const std::vector<Span> left = blocks.mark_touched({mention, zhao_again});
  // The repeated 赵六 changes nothing and touches no block.
  EXPECT_EQ(left, std::vector<Span>{mention});
  // Only 李四's clause is touched, as the repeated 赵六 opens no block.
  EXPECT_FALSE(blocks.takes_part(zhang));
  EXPECT_TRUE(blocks.takes_part(li));
  EXPECT_FALSE(blocks.takes_part(wang));
  EXPECT_FALSE(blocks.takes_part(zhao));

  // A mention on 王五: the candidate over the comma after 广州 carries his block on into 赵六's clause.
  MentionBlocks joined(doc.view(), {mention, doc.span("王五", Kind::Org, Source::Dict)});
  for (const Span& c : candidates) joined.cover(c);
  joined.mark_touched({mention, doc.span("王五", Kind::Org, Source::Dict)});
  EXPECT_FALSE(joined.takes_part(zhang));
  EXPECT_TRUE(joined.takes_part(wang));
  EXPECT_TRUE(joined.takes_part(zhao));
  EXPECT_TRUE(joined.takes_part(across));
}

}  // namespace
}  // namespace ostrel
