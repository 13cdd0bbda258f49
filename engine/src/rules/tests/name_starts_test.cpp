/*
 * Checks each fast way of finding name starts against a brute-force reference on random texts
 * drawn from seeded generators. starts_before_anchors is compared with testing every position
 * through has_anchor_within. WordStarts::positions is compared with a scan for the first two
 * characters of each listed word. Every name-related block is run twice, once with a StartIndex
 * that lists anchors and capitals and once without, and the two outputs must match. Each assertion
 * prints the failing text so the case can be rerun.
 */
#include "rules/name_starts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rules/blocks.h"
#include "rules/brands_domains.h"
#include "rules/english_text.h"
#include "rules/person_names.h"
#include "rules/special_names.h"
#include "rules/start_index.h"
#include "rules/start_set_table.h"
#include "rules/table_rosters.h"
#include "rules/tests/candidate_strings.h"
#include "text/text_helpers.h"
#include "text/text_view.h"

namespace ostrel {
namespace {

using testing::random_text;

// The starts found from a list of anchors are the positions that testing
// every start with has_anchor_within gives, for windows of several widths,
// on texts dense and sparse in starts and anchors.
TEST(NameStarts, StartsBeforeAnchorsGiveThePositionsOfThePlainTest) {
  // The start and anchor sets share no character, so no position is ever both a start and an
  // anchor.
  const CharSet starts(U"张王李");
  const CharSet anchors(U"先的某");
  // Single characters are mixed with runs such as 张三 and 的电话, so starts and anchors appear both
  // apart and directly next to each other.
  const std::vector<std::string> pieces = {"张", "王", "李", "先", "的",   "某",     "生",
                                           "明", "a",  " ",  "，", "张三", "的电话", "x"};
  // A fixed seed makes every round repeatable, so a text printed by a failed assertion can be
  // reproduced exactly.
  std::mt19937 rng(17);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text(rng, pieces, 30);
    const TextView view = build_text_view(text);
    // near cycles through 0, 1 and 2, and far adds 0 to 4 to it, so far is never below near. For
    // example, round 7 gives near 1 and far 3, and round 10 gives near 1 and far 1.
    const std::size_t near = static_cast<std::size_t>(round % 3);
    const std::size_t far = near + static_cast<std::size_t>(round % 5);
    std::vector<StartPosition> want;
    std::vector<StartPosition> anchor_list;
    // A single pass builds both the expected starts and the anchor list, and both come out in
    // ascending position order.
    for (std::size_t i = 0; i < view.size(); ++i) {
      if (starts.contains(view.chars[i]) && has_anchor_within(view, i, anchors, near, far))
        want.push_back(static_cast<StartPosition>(i));
      if (anchors.contains(view.chars[i])) anchor_list.push_back(static_cast<StartPosition>(i));
    }
    // The fast path sees the text only through this predicate and the anchor positions, so a start
    // with no anchor within near..far of it is never tested.
    const auto got = starts_before_anchors(
        anchor_list, near, far, [&](std::size_t i) { return starts.contains(view.chars[i]); });
    // ASSERT stops at the first mismatching text instead of reporting every later round as well.
    ASSERT_EQ(got, want) << text << " near " << near << " far " << far;
  }
}

// Every position where a listed word begins is among the word starts, and
// every word start begins with the first two characters of some word.
TEST(NameStarts, WordStartsHoldEveryWordAndOnlyWordBeginnings) {
  // cc and cc一下 share the same two-character head, and 叫 and 找 are words of a single character.
  constexpr std::string_view kList = "姓名|联系人|叫|找|cc一下|cc|收件人|收货人";
  const WordStarts starts(kList);
  const std::vector<std::string> pieces = {"姓", "名", "姓名", "联系",   "联系人", "叫", "找", "c",
                                           "cc", "收", "件",   "收货人", "人",     " ",  "张"};
  // The reference uses the same words the WordStarts was built from, split on the bars.
  const std::vector<std::string_view> words = split_bar_list(kList);
  std::mt19937 rng(23);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text(rng, pieces, 20);
    const TextView view = build_text_view(text);
    std::vector<StartPosition> want;
    for (std::size_t i = 0; i < view.size(); ++i) {
      // rest holds the text from i to its end; this reference is quadratic, which is fine for
      // texts of at most 20 pieces.
      const std::u32string rest(view.chars.substr(i));
      bool begins = false;
      for (std::string_view w : words) {
        const std::u32string chars = chars_from_utf8(w);
        // For a one-character word, substr(0, 2) is that character alone. A position counts when
        // any word's head begins there even if the whole word does not follow, so 联系 alone counts
        // for 联系人.
        const std::u32string head = chars.substr(0, 2);
        if (rest.starts_with(head)) begins = true;
      }
      // Each position is pushed once, even when several words share the head found there, as cc
      // and cc一下 do.
      if (begins) want.push_back(static_cast<StartPosition>(i));
    }
    ASSERT_EQ(starts.positions(view), want) << text;
  }
}

// The candidates of one block over a text, with the rule pass's index
// listing the anchor and capital sets or (as for a very large text) not.
std::vector<std::string> candidates_with_index(testing::Block block, const TextView& view,
                                               bool listed) {
  // listed decides whether the index records anchor and capital positions; with false, each block
  // has to walk the text itself.
  const StartIndex index(view, start_set_table(), listed);
  Candidates out;
  block(view, index, out);
  return testing::describe_all(view, out);
}

// The name blocks (and regions, quoted products and media lists) take
// their starts from the index's lists of anchors and capitals, and walk the
// text when the index has none (rosters then read every line): both ways
// give the same candidates.
TEST(NameStarts, ListedAnchorsGiveTheCandidatesOfTheWalk) {
  // The pieces carry the triggers of every block tested below: labels, role and courtesy words,
  // titles, masks, dotted names, tab- and CRLF-separated roster lines, quotes, English names and
  // place names.
  const std::vector<std::string> pieces = {"张",
                                           "王",
                                           "李",
                                           "欧阳",
                                           "明",
                                           "华",
                                           "某",
                                           "*",
                                           "×",
                                           "姓名：",
                                           "联系人",
                                           "收件人",
                                           "患者",
                                           "客户",
                                           "叫",
                                           "找",
                                           "cc",
                                           "contact ",
                                           "的电话",
                                           "手机",
                                           "在",
                                           "路",
                                           "号",
                                           "先生",
                                           "女士",
                                           "小姐",
                                           "总",
                                           "经理",
                                           "老师",
                                           "老",
                                           "小",
                                           "负责人",
                                           "代表",
                                           "John Smith",
                                           "Mr. ",
                                           "Mary Brown",
                                           "Li",
                                           "A",
                                           " ",
                                           "，",
                                           "：",
                                           "、",
                                           "。",
                                           "\n",
                                           "1",
                                           "的",
                                           "同志",
                                           "律师",
                                           "·",
                                           "•",
                                           "阿依古丽",
                                           "买买提",
                                           "序号",
                                           "工号",
                                           "\t",
                                           "  ",
                                           "12345678",
                                           "员工",
                                           "序号\t姓名\t工号\n",
                                           "1\t张三\t12345678\n",
                                           "工号 姓名 部门\r\n",
                                           "\r",
                                           "编号",
                                           "北京市海淀区",
                                           "上海",
                                           "“",
                                           "”",
                                           "「",
                                           "」",
                                           "\"",
                                           "助手",
                                           "App",
                                           "等媒体"};
  // Every round runs each of these ten blocks on the same view.
  const testing::Block blocks[] = {detect_labelled_names,     detect_role_names,
                                   detect_possessive_names,   detect_courtesy_names,
                                   detect_titled_names,       detect_masked_names,
                                   detect_dotted_names,       detect_rosters,
                                   detect_brands_and_domains, detect_english};
  std::mt19937 rng(29);
  std::size_t found = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::string text = random_text(rng, pieces, 24);
    const TextView view = build_text_view(text);
    for (testing::Block block : blocks) {
      const auto listed = candidates_with_index(block, view, true);
      // The listed and unlisted runs of one block on one text must give identical candidate
      // strings.
      ASSERT_EQ(listed, candidates_with_index(block, view, false)) << text;
      found += listed.size();
    }
  }
  // found sums the listed candidates over all blocks and rounds; this bound keeps the equality
  // checks from passing only on empty outputs.
  EXPECT_GT(found, 2000u);  // the texts do hold names
}

}  // namespace
}  // namespace ostrel
