// The candidate scanner against the candidate pattern run by the regex
// engine, on random texts built from suffix pieces, name characters,
// boundary characters and other characters.
#include "orgs/candidate_scanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pattern/regex.h"
#include "text/text_view.h"

namespace ostrel {
namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

Ranges regex_candidates(const TextView& view) {
  static RegexCell cell;
  const Regex& re = cell.get(org_candidate_pattern());
  Ranges out;
  re.for_each(view.text, [&](const Match& m) {
    out.emplace_back(view.char_at_byte(m.start()), view.char_at_byte(m.end()));
  });
  return out;
}

TEST(CandidateScanner, AgreesWithThePatternOnRandomTexts) {
  static const char* const kPieces[] = {
      // suffixes, including prefixes of one another (政府 / 政府办) and pieces
      // of longer ones
      "公司", "有限公司", "有限", "银行", "部", "局", "店", "中心", "政府", "政府办", "街道办事处",
      "保险公司", "研究院", "大学", "人民法院",
      // name characters
      "华", "强", "北", "京", "A", "z", "7", "（", "）", "(", ")", "·", "㐀", "𠀀",
      // boundary characters and others
      "的", "和", "，", "、", "《", "》", " ", "\n", "-", "ー", "😀", "Ａ", "１"};
  std::mt19937 rng(42);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(0, 80);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Long name runs exercise the 24 and 12 character bounds.
    const bool long_runs = round % 3 == 0;
    for (int i = length(rng); i > 0; --i) {
      text += kPieces[pick(rng)];
      if (long_runs && i % 7 == 0) text += "华强北京华强北京华强北京华强北京华强";
    }
    const TextView view = build_text_view(text);
    const Ranges expected = regex_candidates(view);
    ASSERT_EQ(find_org_candidates(view), expected) << text;
    // A stretch at a time, stretch ends inside runs, suffixes and groups.
    for (std::size_t stretch : {1, 5, 64}) {
      OrgCandidateScanner scanner(view);
      Ranges found;
      for (std::size_t to = stretch;; to += stretch) {
        scanner.run_to(to, found);
        if (to >= view.size()) break;
      }
      ASSERT_EQ(found, expected) << stretch << " " << text;
    }
  }
}

TEST(CandidateScanner, Bounds) {
  struct Case {
    std::string text;
    Ranges expected;
  };
  std::string lead24;
  std::string lead25;
  for (int i = 0; i < 24; ++i) lead24 += "华";
  lead25 = lead24 + "华";
  std::string inner12;
  for (int i = 0; i < 12; ++i) inner12 += "强";
  const Case cases[] = {
      {"华强公司", {{0, 4}}},
      // Two name characters at least before the suffix.
      {"强公司", {}},
      {"公司", {}},
      {lead24 + "公司", {{0, 26}}},
      // A 25th name character in front: the match starts one later.
      {lead25 + "公司", {{1, 27}}},
      {"华强公司" + inner12 + "银行", {{0, 18}}},
      // Thirteen characters between suffixes start a new candidate.
      {"华强公司" + inner12 + "强银行", {{0, 4}, {4, 19}}},
      // Leftmost-first alternation: 政府 is listed before 政府办.
      {"市人民政府办", {{0, 5}}},
  };
  for (const Case& c : cases) {
    const TextView view = build_text_view(c.text);
    EXPECT_EQ(find_org_candidates(view), c.expected) << c.text;
    EXPECT_EQ(regex_candidates(view), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace ostrel
