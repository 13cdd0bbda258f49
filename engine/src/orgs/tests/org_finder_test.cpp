#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "orgs/orgs.h"
#include "text/text_view.h"

namespace ostrel {
namespace {

struct Found {
  std::size_t start;
  std::size_t end;
  Source source;
  friend bool operator==(const Found&, const Found&) = default;
};

void PrintTo(const Found& f, std::ostream* os) {
  *os << "[" << f.start << "," << f.end << ")" << (f.source == Source::Dict ? "D" : "R");
}

std::vector<Found> orgs_in(const std::string& text, bool use_dictionary) {
  const TextView view = build_text_view(text);
  std::vector<Found> out;
  for (const Span& s : detect_organisations(view, use_dictionary)) {
    EXPECT_EQ(s.kind, Kind::Org);
    out.push_back({s.start, s.end, s.source});
  }
  return out;
}

constexpr Source R = Source::Rule;
constexpr Source D = Source::Dict;

struct FinderCase {
  const char* text;
  std::vector<Found> expected;
};

class SuffixFinder : public ::testing::TestWithParam<FinderCase> {};

TEST_P(SuffixFinder, FindsExpectedSpans) {
  const FinderCase& c = GetParam();
  EXPECT_EQ(orgs_in(c.text, false), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Names, SuffixFinder,
    ::testing::Values(
        // The house number in front is not part of the name.
        FinderCase{"5号楼华强电子有限公司", {{3, 11, R}}},
        // 和 between two complete names splits them.
        FinderCase{"北京大学和清华大学合作", {{0, 4, R}, {5, 9, R}}},
        FinderCase{"张三和市人民医院", {{3, 8, R}}}, FinderCase{"我和中国银行", {{2, 6, R}}},
        FinderCase{"和中国银行", {{0, 5, R}}},
        FinderCase{"北京金诚律师事务所（特殊普通合伙）", {{0, 17, R}}},
        FinderCase{"朝阳区老王便利店", {{0, 8, R}}}, FinderCase{"“老王便利店”", {{1, 6, R}}},
        FinderCase{"担任华强电子有限公司", {{2, 10, R}}},
        // A clause after an inner suffix is cut off.
        FinderCase{"华强电子有限公司决定成立研究院", {{0, 8, R}}},
        FinderCase{"对接华强电子有限公司", {{2, 10, R}}}, FinderCase{"为了解北京大学", {{3, 7, R}}},
        FinderCase{"华强技术（深圳）有限公司", {{0, 12, R}}},
        FinderCase{"（华强技术有限公司）", {{0, 10, R}}},
        FinderCase{"投诉到深圳市福田区人民政府", {{3, 13, R}}},
        FinderCase{"现在北京鸿运商贸有限公司", {{2, 12, R}}}));

INSTANTIATE_TEST_SUITE_P(
    NotNames, SuffixFinder,
    ::testing::Values(FinderCase{"老王便利店", {}}, FinderCase{"一家公司", {}},
                      FinderCase{"三家银行", {}}, FinderCase{"2023年度优秀公司", {}},
                      FinderCase{"华为关联公司", {}}, FinderCase{"城市之中心", {}},
                      FinderCase{"人民法院", {}}, FinderCase{"该公司", {}},
                      FinderCase{"《中华人民共和国公司法》", {}},
                      // The word goes on past the suffix.
                      FinderCase{"华强公司路3号", {}}, FinderCase{"科技中心路", {}},
                      FinderCase{"财务部长", {}}, FinderCase{"招商银行卡号", {}},
                      FinderCase{"上海证券交易所", {}}, FinderCase{"开局", {}},
                      FinderCase{"打开格局", {}}, FinderCase{"全部", {}},
                      FinderCase{"科技有限公司", {}}, FinderCase{"", {}}));

TEST(OrgList, MatchesListedNames) {
  struct Case {
    const char* text;
    std::vector<Found> expected;
  };
  const Case cases[] = {
      {"IBM", {{0, 3, D}}},
      {"ibm", {{0, 3, D}}},
      {"IBMer", {}},
      {"XIBM", {}},
      {"找IBM合作", {{1, 4, D}}},
      // Leftmost-longest: the longest listed name at the position wins.
      {"腾讯云音乐", {{0, 3, D}}},
      // Chinese names need no boundary.
      {"在腾讯工作", {{1, 3, D}}},
      {"7-11便利店", {{0, 4, D}}},
      {"17-11", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(orgs_in(c.text, true), c.expected) << c.text;
}

TEST(OrgList, ListedNamesWithBoundaryCharactersStayWhole) {
  // 为, 的 and 去 cut suffix candidates, but a listed name is matched as a
  // whole, and its legal full name covers the suffix finder's shorter span.
  EXPECT_EQ(orgs_in("我用华为手机", true), (std::vector<Found>{{2, 4, D}}));
  EXPECT_EQ(orgs_in("点了奈雪的茶", true), (std::vector<Found>{{2, 6, D}}));
  EXPECT_EQ(orgs_in("去哪儿网订票", true), (std::vector<Found>{{0, 4, D}}));
  EXPECT_EQ(orgs_in("华为技术有限公司", true), (std::vector<Found>{{2, 8, R}, {0, 8, D}}));
}

TEST(OrgList, OrdinaryWordsAndStreetsAreNotListedNames) {
  // Short forms that sit inside common words or street names are left out
  // of the list (京东 in 南京东路, 交行 in 提交行政, 京东方 in 北京东方).
  for (const char* text :
       {"上海市南京东路100号", "北京东方广场", "提交行政复议申请", "以上财务数据", "钉钉子精神",
        "走向美好未来", "四川大地震", "喜马拉雅山", "你饿了么"}) {
    EXPECT_EQ(orgs_in(text, true), std::vector<Found>{}) << text;
  }
}

TEST(OrgList, RuleSpansComeFirstAndFlagControlsTheList) {
  EXPECT_EQ(orgs_in("北京鸿运商贸有限公司和招商银行", true),
            (std::vector<Found>{{0, 10, R}, {11, 15, R}, {11, 15, D}}));
  EXPECT_EQ(orgs_in("腾讯和IBM", false), std::vector<Found>{});
}

TEST(OrgFinder, LongInputStaysBounded) {
  // A long run of name characters without a suffix, then many suffixes.
  std::string text(3000, 'a');
  for (int i = 0; i < 200; ++i) text += "华强电子有限公司，";
  const std::vector<Found> found = orgs_in(text, true);
  EXPECT_EQ(found.size(), 200u);
}

// Read a stretch at a time, the finder must give what it gives over the
// whole text: stretch ends inside names, suffixes, brackets, listed names
// and multi-byte characters, a candidate running past its stretch, the
// list's hits held back until the suffix finder's are all out.
TEST(OrgFinder, StretchesGiveTheSpansOfTheWholeText) {
  static const char* const kPieces[] = {
      "公司",     "有限公司",     "银行",     "部",       "局",   "中心",   "政府", "大学",
      "人民法院", "（普通合伙）", "华",       "强",       "北京", "上海市", "A",    "7",
      "（",       "）",           "(",        ")",        "·",    "𠀀",     "和",   "的",
      "，",       "、",           "《",       "》",       " ",    "\n",     "-",    "😀",
      "2023年",   "3号楼",        "（一）",   "招商银行", "腾讯", "IBM",    "ibm",  "IBMer",
      "华为",     "7-11",         "去哪儿网", "南京东路", "请",   "地",     "致"};
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(0, 300);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    for (int i = length(rng); i > 0; --i) text += kPieces[pick(rng)];
    const TextView view = build_text_view(text);
    for (bool use_dictionary : {true, false}) {
      const std::vector<Span> whole = detect_organisations(view, use_dictionary);
      for (std::size_t stretch : {1, 7, 64, 1000}) {
        OrgFinder finder(view, use_dictionary);
        for (std::size_t to = stretch; to < view.size(); to += stretch) finder.run_to(to);
        const std::vector<Span> parts = finder.finish();
        ASSERT_EQ(parts.size(), whole.size()) << stretch << " " << text;
        for (std::size_t i = 0; i < whole.size(); ++i) {
          ASSERT_TRUE(parts[i].start == whole[i].start && parts[i].end == whole[i].end &&
                      parts[i].source == whole[i].source)
              << stretch << " #" << i << " " << text;
        }
      }
    }
  }
}

}  // namespace
}  // namespace ostrel
