/*
 * Tests resolve_spans, which turns overlapping candidate spans over a text into a sorted list of
 * disjoint spans. Every call except the random one goes through resolve_checked, which adds a
 * disjointness check on the result. run_cases turns each table Case into spans by locating its
 * needles in a Doc, then compares the described result with the expected "text/Kind" names. The
 * tests cover empty input, ownership by priority, merging of model persons, repairs before
 * ownership, passes after it, out-of-range candidates and a seeded random property test.
 */
#include "resolve/resolve.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "resolve/tests/fixture.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

using Names = std::vector<std::string>;

// Every resolution in these tests goes through here, so the disjointness
// property is checked on each table case.
std::vector<Span> resolve_checked(const Doc& doc, std::vector<Span> candidates) {
  // The candidates are taken by value, so they are moved in because the caller has no further use
  // for them.
  std::vector<Span> out = resolve_spans(std::move(candidates), doc.view());
  // The text length is passed so that a span running past the end of the text also fails the
  // check.
  EXPECT_TRUE(IsDisjointSorted(out, doc.view().size()));
  return out;
}

// One table row: a label for the failure trace, the text, candidates located by their covered
// text, and the expected names in result order.
struct Case {
  const char* name;
  const char* text;
  // Candidates as (covered text, kind, source), in input order.
  std::vector<std::tuple<const char*, Kind, Source>> candidates;
  // Each entry reads "covered text/Kind", as Doc::describe formats a span; an empty list means
  // every candidate was dropped.
  Names expected;
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // All rows share one test body, so the trace names the failing row.
    SCOPED_TRACE(c.name);
    Doc doc(c.text);
    std::vector<Span> input;
    for (const auto& [needle, kind, source] : c.candidates) {
      // Each needle becomes a span over the characters it covers in the text; input order is kept
      // because ties in priority fall back to it.
      input.push_back(doc.span(needle, kind, source));
    }
    EXPECT_EQ(doc.describe(resolve_checked(doc, input)), c.expected);
  }
}

TEST(ResolveSpans, EmptyInputGivesEmptyResult) {
  Doc doc("张三的电话");
  // Both a non-empty text and the empty text give nothing when there are no candidates.
  EXPECT_TRUE(resolve_checked(doc, {}).empty());
  Doc empty("");
  EXPECT_TRUE(resolve_checked(empty, {}).empty());
}

// The phone covers all eleven characters, so the number inside it has none left and goes. The lone
// "1" in "AB1" is dropped even with no rival.
TEST(ResolveSpans, OwnershipByPriority) {
  const Source R = Source::Rule;
  run_cases({
      {"number inside a phone has no free character",
       "电话13812345678",
       {{"12345678", Kind::Number, R}, {"13812345678", Kind::Phone, R}},
       {"13812345678/Phone"}},
      {"rule person placed before the NER one, which merges unchanged",
       "张三丰来了",
       {{"张三丰", Kind::Person, Source::Ner}, {"张三丰", Kind::Person, R}},
       {"张三丰/Person"}},
      {"organisation before an address: the free tail is an address of its own",
       "北京华远科技有限公司朝阳区建国路88号院",
       {{"北京华远科技有限公司", Kind::Org, R}, {"有限公司朝阳区建国路88号院", Kind::Address, R}},
       {"北京华远科技有限公司/Org", "朝阳区建国路88号院/Address"}},
      {"one free character is never a span of its own", "AB1", {{"1", Kind::Money, R}}, {}},
      {"address piece beginning with a parenthesis needs two digits",
       "（东区3栋）",
       {{"（东区3栋）", Kind::Address, R}},
       {}},
      {"address piece beginning with a parenthesis and two digits stays",
       "（东区31栋）",
       {{"（东区31栋）", Kind::Address, R}},
       {"（东区31栋）/Address"}},
  });
}

// Positions are in characters. The two persons overlap on [2,3), and the result is one span [0,5)
// that keeps the Dict source of the first candidate.
TEST(ResolveSpans, OverlappingNerPersonsMergeKeepingTheFirstPlaced) {
  Doc doc("欧阳明月亮");
  std::vector<Span> out = resolve_checked(
      doc, {doc.at(0, 3, Kind::Person, Source::Dict), doc.at(2, 5, Kind::Person, Source::Ner)});
  // ASSERT stops here, so out[0] is never read from an empty result.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (Span{0, 5, Kind::Person, Source::Dict}));
}

// Money [0,6) loses [0,4) to OtherId, which leaves a free run of 2 of its 6 characters, and it
// goes. Against [0,3) it keeps 3 of 6, so "DEF" stays.
TEST(ResolveSpans, PartlyOwnedCandidateKeepsItsFreeRunOnlyWhenItIsHalf) {
  Doc doc("ABCDEFGH");
  // Four of six characters taken: the free run of two is too short.
  EXPECT_EQ(
      doc.describe(resolve_checked(doc, {doc.at(0, 4, Kind::OtherId), doc.at(0, 6, Kind::Money)})),
      (Names{"ABCD/OtherId"}));
  // Three taken: the free run of three is kept.
  EXPECT_EQ(
      doc.describe(resolve_checked(doc, {doc.at(0, 3, Kind::OtherId), doc.at(0, 6, Kind::Money)})),
      (Names{"ABC/OtherId", "DEF/Money"}));
}

// Both candidates are 4 long with equal priority, so whichever comes first in input owns the
// overlap. The other keeps its free 2 of 4 characters, which is exactly half.
TEST(ResolveSpans, EqualPriorityAndLengthKeepInputOrder) {
  Doc doc("ABCDEF");
  EXPECT_EQ(
      doc.describe(resolve_checked(doc, {doc.at(0, 4, Kind::Money), doc.at(2, 6, Kind::Date)})),
      (Names{"ABCD/Money", "EF/Date"}));
  EXPECT_EQ(
      doc.describe(resolve_checked(doc, {doc.at(2, 6, Kind::Date), doc.at(0, 4, Kind::Money)})),
      (Names{"AB/Money", "CDEF/Date"}));
}

// The phone keeps all its characters even though it is listed after the address, and the address
// survives as two pieces, one on each side.
TEST(ResolveSpans, AddressSplitAroundEarlierFindings) {
  // An address over a phone number keeps the address pieces on both sides.
  Doc doc("幸福路88号13812345678阳光小区3栋");
  // Both candidates use the Doc's default source.
  std::vector<Span> out =
      resolve_checked(doc, {doc.span("幸福路88号13812345678阳光小区3栋", Kind::Address),
                            doc.span("13812345678", Kind::Phone)});
  // The result is sorted by start, so the phone sits between the two address pieces.
  EXPECT_EQ(doc.describe(out),
            (Names{"幸福路88号/Address", "13812345678/Phone", "阳光小区3栋/Address"}));
}

// Each row shows a candidate changed before ownership: it loses a leading party character, is
// split at a tab, is trimmed of spaces, or starts after a rule person.
TEST(ResolveSpans, CandidateRepairsRunBeforeOwnership) {
  const Source R = Source::Rule;
  run_cases({
      {"party word before an organisation",
       "被告华远科技有限公司",
       {{"告华远科技有限公司", Kind::Org, R}},
       {"华远科技有限公司/Org"}},
      {"NER span over a tab becomes two",
       "张三\t李四",
       {{"张三\t李四", Kind::Person, Source::Ner}},
       {"张三/Person", "李四/Person"}},
      {"white space trimmed before anything claims it",
       "住在  北京路 附近",
       {{"  北京路 ", Kind::Address, R}},
       {"北京路/Address"}},
      {"organisation starting inside a rule person starts after it",
       "张三（华远科技有限公司）",
       {{"张三", Kind::Person, R}, {"三（华远科技有限公司", Kind::Org, R}},
       {"张三/Person", "华远科技有限公司/Org"}},
  });
}

// The later rows show an organisation extended by an internal unit, an address by a house or
// building number, addresses joined across one ideographic space, and platform or state-body
// organisations filtered.
TEST(ResolveSpans, PostPassesExtendJoinAndFilter) {
  const Source R = Source::Rule;
  run_cases({
      {"internal unit after a hospital",
       "星海医院心内科主任",
       {{"星海医院", Kind::Org, R}},
       {"星海医院心内科/Org"}},
      {"internal unit after a company",
       "华远公司财务处处长",
       {{"华远公司", Kind::Org, R}},
       {"华远公司财务处/Org"}},
      {"处长 is a title, not a unit",
       "华远公司人事处长",
       {{"华远公司", Kind::Org, R}},
       {"华远公司/Org"}},
      {"a unit after a function word is no unit",
       "华远公司的财务处",
       {{"华远公司", Kind::Org, R}},
       {"华远公司/Org"}},
      {"house number after a space",
       "幸福路 12号",
       {{"幸福路", Kind::Address, R}},
       {"幸福路 12号/Address"}},
      {"a number of money is no house number",
       "幸福路12元",
       {{"幸福路", Kind::Address, R}},
       {"幸福路/Address"}},
      {"addresses across an ideographic space join",
       "幸福路\u3000阳光小区",
       {{"幸福路", Kind::Address, R}, {"阳光小区", Kind::Address, R}},
       {"幸福路\u3000阳光小区/Address"}},
      {"addresses across two spaces stay apart",
       "幸福路  阳光小区",
       {{"幸福路", Kind::Address, R}, {"阳光小区", Kind::Address, R}},
       {"幸福路/Address", "阳光小区/Address"}},
      {"building, unit and room numbers in one match",
       "幸福路3栋2单元501室",
       {{"幸福路", Kind::Address, R}},
       {"幸福路3栋2单元501室/Address"}},
      {"building number before a function word",
       "幸福路3号楼的门口",
       {{"幸福路", Kind::Address, R}},
       {"幸福路3号楼/Address"}},
      {"a count of years is no building number",
       "幸福路3年",
       {{"幸福路", Kind::Address, R}},
       {"幸福路/Address"}},
      {"platform kept where the person working there follows",
       "京东的张三说",
       {{"京东", Kind::Org, Source::Dict}, {"张三", Kind::Person, R}},
       {"京东/Org", "张三/Person"}},
      {"platform alone dropped", "用京东买", {{"京东", Kind::Org, Source::Dict}}, {}},
      {"state body dropped at the end",
       "根据教育部通知",
       {{"教育部", Kind::Org, Source::User}},
       {}},
  });
}

TEST(ResolveSpans, WideningRepairsNeverLeaveOverlaps) {
  // The committee widening runs over persons: one inside it is nested and
  // goes; one reaching past it would overlap and is cut where the
  // organisation ends, so none of its characters is left unmasked.
  Doc inside("幸福街道办事处幸福社区居民委员会张三");
  EXPECT_EQ(inside.describe(resolve_checked(
                inside, {inside.span("幸福街道办事处", Kind::Org),
                         inside.span("居民", Kind::Person), inside.span("张三", Kind::Person)})),
            (Names{"幸福街道办事处幸福社区居民委员会/Org", "张三/Person"}));

  // The model person "会张" starts inside the widened committee, so only "张" is left, even though a
  // single free character is not kept when ownership is claimed.
  Doc across("幸福街道办事处幸福社区居委会张三");
  EXPECT_EQ(
      across.describe(resolve_checked(across, {across.span("幸福街道办事处", Kind::Org),
                                               across.span("会张", Kind::Person, Source::Ner)})),
      (Names{"幸福街道办事处幸福社区居委会/Org", "张/Person"}));
}

// [0,9) ends past the 2-character text and [2,1) ends before it starts; both are dropped, and only
// the valid [0,2) remains.
TEST(ResolveSpans, OutOfRangeCandidatesAreIgnored) {
  Doc doc("张三");
  std::vector<Span> out = resolve_checked(
      doc, {Span{0, 9, Kind::Person, Source::Rule}, Span{2, 1, Kind::Person, Source::Rule},
            Span{0, 2, Kind::Person, Source::Rule}});
  EXPECT_EQ(doc.describe(out), (Names{"张三/Person"}));
}

// Random texts built from words the repairs react to, random candidates of
// every kind and source, mostly on word boundaries: the result is always
// disjoint, sorted and inside the text.
TEST(ResolveSpans, RandomCandidatesAlwaysGiveDisjointSpans) {
  // Each word here triggers some repair or post pass, so random texts often hit them and their
  // combinations.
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
                                             U"一带",
                                             U"的",
                                             U"在",
                                             U"被告",
                                             U"心内科",
                                             U"财务处",
                                             U"\t",
                                             U" ",
                                             U"\u3000",
                                             U"（",
                                             U"12",
                                             U"元",
                                             U"教育部",
                                             U"微信",
                                             U"工作"};
  // These are the kinds the repairs move or widen.
  const Kind open_kinds[] = {Kind::Person, Kind::Address, Kind::Org};
  // A fixed seed makes every round reproducible.
  std::mt19937 rng(20261214);
  for (int round = 0; round < 3000; ++round) {
    // bounds holds the word-boundary positions of the random text, and chars holds its characters.
    auto [chars, bounds] = random_word_text(rng, words, 10);
    const std::size_t len = chars.size();
    auto position = [&, &bounds = bounds] {
      // Half the time a word boundary is picked; otherwise any position from 0 to len inclusive,
      // so empty spans and spans at the end both occur.
      return rng() % 2 ? bounds[rng() % bounds.size()] : rng() % (len + 1);
    };
    Doc doc(utf8_from_chars(chars));
    std::vector<Span> candidates;
    // Between zero and nine candidates per round.
    const std::size_t spans = rng() % 10;
    for (std::size_t i = 0; i < spans; ++i) {
      std::size_t a = position();
      std::size_t b = position();
      if (a > b) std::swap(a, b);
      // The open kinds, which the repairs move, come up half of the time.
      const Kind kind = rng() % 2 ? open_kinds[rng() % 3] : static_cast<Kind>(rng() % kKindCount);
      candidates.push_back(Span{a, b, kind, static_cast<Source>(rng() % kSourceCount)});
    }
    // resolve_spans is called directly so the check can ASSERT and print the offending text.
    std::vector<Span> out = resolve_spans(candidates, doc.view());
    ASSERT_TRUE(IsDisjointSorted(out, len)) << utf8_from_chars(chars);
  }
}

}  // namespace
}  // namespace ostrel
