#include "rules/name_starts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rules/tests/candidate_strings.h"
#include "text/text_helpers.h"
#include "text/text_view.h"

namespace ostrel {
namespace {

using testing::random_text;

// The one-walk search for starts with an anchor near gives the positions
// that testing every start with has_anchor_within gives, for windows of
// several widths, on texts dense and sparse in starts and anchors.
TEST(NameStarts, AnchorNearGivesThePositionsOfThePlainTest) {
  const CharSet starts(U"张王李");
  const CharSet anchors(U"先的某");
  const std::vector<std::string> pieces = {"张", "王", "李", "先", "的", "某", "生", "明",
                                           "a",  " ",  "，", "张三", "的电话", "x"};
  std::mt19937 rng(17);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text(rng, pieces, 30);
    const TextView view = build_text_view(text);
    const std::size_t near = static_cast<std::size_t>(round % 3);
    const std::size_t far = near + static_cast<std::size_t>(round % 5);
    std::vector<StartPosition> want;
    for (std::size_t i = 0; i < view.size(); ++i)
      if (starts.contains(view.chars[i]) && has_anchor_within(view, i, anchors, near, far))
        want.push_back(static_cast<StartPosition>(i));
    const auto got = starts_with_anchor_near(
        view, [&](char32_t c) { return starts.contains(c); },
        [&](std::size_t j) { return anchors.contains(view.chars[j]); }, near, far);
    ASSERT_EQ(got, want) << text << " near " << near << " far " << far;
  }
}

// Every position where a listed word begins is among the word starts, and
// every word start begins with the first two characters of some word.
TEST(NameStarts, WordStartsHoldEveryWordAndOnlyWordBeginnings) {
  constexpr std::string_view kList = "姓名|联系人|叫|找|cc一下|cc|收件人|收货人";
  const WordStarts starts(kList);
  const std::vector<std::string> pieces = {"姓", "名", "姓名", "联系", "联系人", "叫", "找", "c",
                                           "cc", "收", "件", "收货人", "人", " ", "张"};
  const std::vector<std::string_view> words = split_bar_list(kList);
  std::mt19937 rng(23);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text(rng, pieces, 20);
    const TextView view = build_text_view(text);
    std::vector<StartPosition> want;
    for (std::size_t i = 0; i < view.size(); ++i) {
      const std::u32string rest(view.chars.substr(i));
      bool begins = false;
      for (std::string_view w : words) {
        const std::u32string chars = chars_from_utf8(w);
        const std::u32string head = chars.substr(0, 2);
        if (rest.starts_with(head)) begins = true;
      }
      if (begins) want.push_back(static_cast<StartPosition>(i));
    }
    ASSERT_EQ(starts.positions(view), want) << text;
  }
}

}  // namespace
}  // namespace ostrel
