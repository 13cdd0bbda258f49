#include "resolve/plausibility.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "pattern/regex.h"
#include "resolve/org_filter.h"
#include "resolve/plausibility_words.h"
#include "resolve/tests/fixture.h"
#include "resolve/text_order.h"
#include "resolve/word_match.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

struct Case {
  const char* text;    // the whole text
  const char* needle;  // the candidate's text inside it (first occurrence)
  Kind kind;
  Source source;
  bool keep;
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Doc doc(c.text);
    Span span = doc.span(c.needle, c.kind, c.source);
    EXPECT_EQ(is_plausible_span(span, doc.view()), c.keep)
        << c.needle << " in " << c.text << " (" << kind_name(c.kind) << ", "
        << source_name(c.source) << ")";
  }
}

constexpr Source R = Source::Rule;
constexpr Source N = Source::Ner;
constexpr Source U = Source::User;
constexpr Source D = Source::Dict;

TEST(Plausibility, Persons) {
  run_cases({
      {"联系电话", "联系电话", Kind::Person, R, false},  // a form label
      {"性别男", "性别男", Kind::Person, U, false},      // the label test comes first
      {"张三", "张三", Kind::Person, U, true},
      {"Best Regards", "Best Regards", Kind::Person, R, false},
      {"Dear John", "Dear John", Kind::Person, D, false},
      {"john smith", "john smith", Kind::Person, N, false},  // no capital letter
      {"IBM", "IBM", Kind::Person, N, false},                // short acronym
      {"Anna Lee", "Anna Lee", Kind::Person, N, true},
      {"john smith", "john smith", Kind::Person, R, true},  // capitals only matter for NER
      {"张", "张", Kind::Person, N, false},
      {"张Z", "张Z", Kind::Person, N, true},  // an ASCII letter rescues a short NER name
      {"张三", "张三", Kind::Person, N, true},
      // The last rows of the ideograph block hold common surnames.
      {"黄甲", "黄甲", Kind::Person, N, true},
      {"龙齐", "龙齐", Kind::Person, N, true},
      {"黄", "黄", Kind::Person, N, false},
  });
}

TEST(Plausibility, Addresses) {
  run_cases({
      {"北京市朝阳区", "北京市朝阳区", Kind::Address, R, false},
      {"北京市朝阳区建国路1号", "北京市朝阳区建国路1号", Kind::Address, R, true},
      {"阳光小区", "阳光小区", Kind::Address, R, true},
      {"会议室", "会议室", Kind::Address, R, false},
      {"户籍地址：幸福里", "幸福里", Kind::Address, R, true},  // right after an address label
      {"户籍地址： 幸福里", "幸福里", Kind::Address, R, true},
      {"在幸福里", "幸福里", Kind::Address, R, false},
      {"G4高速", "G4高速", Kind::Address, N, false},
      {"G4高速公路", "G4高速公路", Kind::Address, N, false},  // 公路 is no road
      {"G4高速幸福路", "G4高速幸福路", Kind::Address, N, true},
      {"G4高速3号", "G4高速3号", Kind::Address, N, true},  // a fine address word
      {"G4高速", "G4高速", Kind::Address, R, true},        // only NER is doubted so
      {"某路", "某路", Kind::Address, N, false},           // NER needs three characters
      {"《幸福路管理条例》", "幸福路管理条例", Kind::Address, R, false},
      {"《幸福路管理条例》", "幸福路管理条例", Kind::Address, U, true},
      {"万达城", "万达城", Kind::Address, R, true},  // place ending
      {"达城", "达城", Kind::Address, R, false},     // too short for it
      {"万达中心", "万达中心", Kind::Address, R, true},
      {"万达", "万达", Kind::Address, R, false},
      {"x", "x", Kind::Address, R, false},
  });
}

TEST(Plausibility, Organisations) {
  run_cases({
      {"上午", "上午", Kind::Org, R, false},
      {"上午", "上午", Kind::Org, U, true},  // the user's dictionary is not doubted so
      {"一家公司", "一家公司", Kind::Org, R, false},
      {"人民法院", "人民法", Kind::Org, N, false},  // a fragment of a generic body
      {"去教育部", "育部", Kind::Org, R, false},    // a fragment of a national body
      {"本公司财务部", "本公司财务部", Kind::Org, R, false},
      {"我院医务处", "我院医务处", Kind::Org, R, false},
      {"销售二部", "销售二部", Kind::Org, R, false},
      {"华远科技有限公司", "华远科技有限公司", Kind::Org, R, true},
      {"华远科技有限公司", "华远科技有限公司", Kind::Org, N, true},
      {"以上单位", "以上单位", Kind::Org, U, false},  // scope word, whatever the source
      {"公诉机关", "公诉机关", Kind::Org, U, false},
      {"人民共和", "人民共和", Kind::Org, U, false},  // inside 中华人民共和国
      {"贵公司", "贵公司", Kind::Org, U, false},      // relation word
      {"华远公司的关联企业", "关联企业", Kind::Org, R, false},
      {"研究中心组", "研究中心", Kind::Org, R, false},
      {"华远公司", "华远公", Kind::Org, N, false},  // the end cuts 公司 in two
      {"华远公司", "华远公", Kind::Org, R, true},
      {"政府部门", "政府部门", Kind::Org, R, false},
      {"华远市政府部门", "华远市政府部门", Kind::Org, R, true},  // rescued by 市
      {"法院", "法院", Kind::Org, U, false},                     // a generic body
      {"华远路", "华远", Kind::Org, R, false},                   // part of a road name
      {"财务处", "财务", Kind::Org, R, false},                   // a department once 处 follows
      {"在华远工作", "华远", Kind::Org, N, true},                // short, after a function word
      {"了华远工作", "华远", Kind::Org, N, false},
      {"华远、星海", "华远", Kind::Org, N, true},  // in an enumeration
      {"华远省", "华远省", Kind::Org, N, false},
      {"二三四五", "二三四五", Kind::Org, N, false},
      {"第一法庭", "第一法庭", Kind::Org, N, false},
      {"星海警方", "星海警方", Kind::Org, N, false},
      {"3号华远公司", "3号华远公司", Kind::Org, N, false},
      {"以下华远公司", "下华远公司", Kind::Org, N, false},
      {"华远公司的", "华远公司的", Kind::Org, N, false},
      {"华远公司的", "华远公司的", Kind::Org, R, true},
  });
}

TEST(Plausibility, OtherKindsAlwaysPass) {
  run_cases({
      {"联系电话", "联系电话", Kind::Phone, R, true},
      {"上午", "上午", Kind::Date, N, true},
  });
}

TEST(Plausibility, EnglishStopWords) {
  EXPECT_TRUE(contains_english_stop_word("", Source::Rule));
  EXPECT_TRUE(contains_english_stop_word(" \t", Source::Rule));
  EXPECT_TRUE(contains_english_stop_word("(Thanks!)", Source::Rule));
  EXPECT_TRUE(contains_english_stop_word("Attn: Anna", Source::Rule));
  EXPECT_FALSE(contains_english_stop_word("Anna Lee", Source::Rule));
  EXPECT_FALSE(contains_english_stop_word("anna lee", Source::Rule));
  EXPECT_TRUE(contains_english_stop_word("anna lee", Source::Ner));
  EXPECT_TRUE(contains_english_stop_word("IBM", Source::Ner));
  EXPECT_FALSE(contains_english_stop_word("IBMX1", Source::Ner));
  EXPECT_FALSE(contains_english_stop_word("lee Anna", Source::Ner));
}

TEST(Plausibility, GenericUnitsAndBodies) {
  struct Case {
    const char* text;
    bool unit;
    bool body;
  };
  const Case cases[] = {
      {"财务部", true, true},       {"教务处", true, true},         {"学生工作办公室", true, true},
      {"技术中心", true, true},     {"工会委员会", true, true},     {"人力资源分部", true, true},
      {"本公司财务部", true, true}, {"公司本院医务科", true, true},  // two prefixes
      {"销售十部", true, true},     {"财务", false, false},         {"华远财务部", false, false},
      {"在本院", false, true},      // leading function word, then a generic body
      {"街道办事处", false, true},  // local office after its prefix
      {"镇人民政府", false, true},  {"村委会", false, true},        {"母公司", false, true},
      {"在", false, false},         {"华远", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_generic_unit_reference(c.text), c.unit) << c.text;
    EXPECT_EQ(is_generic_body_name(c.text), c.body) << c.text;
  }
}

TEST(Plausibility, CharacterTests) {
  std::u32string_view chars = U"华远公";
  EXPECT_TRUE(is_org_word_pair(U'司', chars, 3));
  EXPECT_FALSE(is_org_word_pair(0, chars, 3));
  EXPECT_FALSE(is_org_word_pair(U'司', chars, 0));
  EXPECT_TRUE(is_road_char(U'路'));
  EXPECT_FALSE(is_road_char(0));
  EXPECT_TRUE(is_unit_char(U'科'));
  EXPECT_FALSE(has_non_numeral(U""));
  EXPECT_FALSE(has_non_numeral(U"一百零两"));
  EXPECT_TRUE(has_non_numeral(U"一百元"));
}

// The region-only test decides the full match of its pattern by dynamic
// programming; the pattern itself is the oracle on random short texts.
TEST(Plausibility, RegionOnlyMatchesItsPattern) {
  Regex re =
      must_compile("^(?:[\\p{Han}]{1,7}?(?:省|自治区|市|地区|自治州|州|盟|区|县|旗|街道|镇|乡))+$");
  const std::u32string alphabet = U"省自治区市地州盟县旗街道镇乡北京阳朝1 ";
  std::mt19937 rng(11);
  for (int round = 0; round < 5000; ++round) {
    std::u32string chars;
    const std::size_t len = rng() % 16;
    for (std::size_t i = 0; i < len; ++i) chars.push_back(alphabet[rng() % alphabet.size()]);
    std::string text = utf8_from_chars(chars);
    ASSERT_EQ(is_region_only(text), re.is_match(text)) << text;
  }
  EXPECT_TRUE(is_region_only("北京市朝阳区"));
  EXPECT_TRUE(is_region_only("内蒙古自治区呼和浩特市"));
  EXPECT_FALSE(is_region_only("北京市朝阳区建国路"));
  EXPECT_FALSE(is_region_only("市"));
  EXPECT_FALSE(is_region_only("北京八个字的很长的名字市"));
}

TEST(Plausibility, RegionOnlyStaysFastOnHostileRuns) {
  // A long run of region characters ending in a non-match would make a
  // backtracking matcher try exponentially many splits.
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "市";
  text += "一二三四五六七八区";
  EXPECT_FALSE(is_region_only(text));
}

void check_memo_against_filter(const char* text) {
  Doc doc(text);
  const TextView& view = doc.view();
  PlausibilityMemo memo;
  // Every span of up to 12 characters, of judged kinds and one unjudged
  // kind, in every source: thousands of entries, so the table grows, and
  // the second round is answered from the memo.
  // A third round asks a memo that learns no more, over longer spans too,
  // which it answers without holding them.
  for (int round = 0; round < 3; ++round) {
    if (round == 2) memo.stop_learning();
    const std::size_t longest = round == 2 ? 16 : 12;
    for (std::size_t start = 0; start < view.size(); ++start) {
      for (std::size_t end = start + 1; end <= std::min(view.size(), start + longest); ++end) {
        for (Kind kind : {Kind::Person, Kind::Address, Kind::Org, Kind::Money}) {
          for (Source source :
               {Source::Rule, Source::Dict, Source::Ner, Source::User, Source::Unsure}) {
            const Span span{start, end, kind, source};
            ASSERT_EQ(memo.plausible(span, view), is_plausible_span(span, view))
                << view.slice(start, end) << " " << kind_name(kind) << " " << source_name(source)
                << " round " << round;
          }
        }
      }
    }
  }
}

TEST(Plausibility, MemoGivesTheVerdictsOfTheFilter) {
  // The same names come back in other surroundings (a title, a road, a
  // unit, a relation word, a body's name around them), where the memo
  // reuses the checks of their own text and must still read around them.
  for (const char* text :
       {"张三住在北京市朝阳区建国路88号，就职于北京星河科技有限公司财务部。"
        "下午他去了人民法院，贵公司的李四在会议室等候，地址：上海市浦东新区。",
        "星河科技中心组织了会议，星河科技中心组长王伟说：星河科技路口见。王伟主任和李四经理，"
        "王伟在北京。星河科技处的李四是星河科技的老板，人民法院院长李四与人民法院。"}) {
    SCOPED_TRACE(text);
    check_memo_against_filter(text);
  }
}

// On a large text the memo keeps one table per part of the text: spans
// crowding into one part, across the border of two parts, and at the
// text's very end (the last part) get the filter's verdicts, learned and
// asked again.
TEST(Plausibility, MemoOfALargeTextGivesTheVerdictsOfTheFilter) {
  const std::string unit =
      "张三住在北京市朝阳区建国路88号，就职于北京星河科技有限公司财务部。"
      "王伟主任和李四经理在人民法院，贵公司的李四在会议室等候。\n";
  const std::size_t unit_chars = chars_from_utf8(unit).size();
  std::string text;
  for (std::size_t n = 0; n <= TextOrder::kSmallText + 1000; n += unit_chars) text += unit;
  Doc doc(text);
  const TextView& view = doc.view();
  const std::size_t part = std::size_t{1} << TextOrder::kPartShift;
  const std::pair<std::size_t, std::size_t> windows[] = {{5 * part + 100, 5 * part + 1600},
                                                         {9 * part - 40, 9 * part + 40},
                                                         {view.size() - 60, view.size()}};
  PlausibilityMemo memo;
  for (int round = 0; round < 3; ++round) {
    if (round == 2) memo.stop_learning();
    for (const auto& [from, to] : windows) {
      for (std::size_t start = from; start < to; ++start) {
        for (std::size_t end = start + 1; end <= std::min(to, start + 8); ++end) {
          for (Kind kind : {Kind::Person, Kind::Address, Kind::Org}) {
            for (Source source : {Source::Rule, Source::Dict, Source::Ner}) {
              const Span span{start, end, kind, source};
              ASSERT_EQ(memo.plausible(span, view), is_plausible_span(span, view))
                  << view.slice(start, end) << " at " << start << " round " << round;
            }
          }
        }
      }
    }
  }
}

// Every piece of a listed body's name that lacks at most two characters in
// front and three behind is a fragment of it, and goes.
TEST(Plausibility, EveryFragmentOfAListedBodyGoes) {
  std::vector<std::string_view> bodies(GENERIC_BODIES.begin(), GENERIC_BODIES.end());
  bodies.insert(bodies.end(), STATE_BODY_NAMES.begin(), STATE_BODY_NAMES.end());
  for (std::string_view body : bodies) {
    Doc doc("在" + std::string(body) + "里");
    const std::size_t len = chars_from_utf8(body).size();
    for (std::size_t k = 0; k <= 2; ++k) {
      for (std::size_t j = 0; j <= 3; ++j) {
        if ((k == 0 && j == 0) || k + j >= len) continue;
        const Span piece{1 + k, 1 + len - j, Kind::Org, Source::Rule};
        EXPECT_FALSE(is_plausible_span(piece, doc.view())) << doc.str(piece) << " of " << body;
      }
    }
  }
}

TEST(WordMatch, FindersAgreeWithSubstringSearch) {
  static constexpr auto kMixed = std::to_array<std::string_view>(
      {"IT", "a", "住址", "住院号", "“", "\xF0\x9F\x98\x80x", "区", "ab"});
  static constexpr auto kWithEmpty = std::to_array<std::string_view>({"电话", ""});
  const std::vector<WordList> lists = {
      PERSON_LABEL_WORDS, ADDRESS_WORDS, DEPARTMENT_RESCUE_WORDS, kMixed, kWithEmpty, WordList{}};
  // Pieces of texts: whole characters, cut-off characters and stray
  // continuation bytes, so that every position shape is tried.
  const std::vector<std::string> pieces = {"住",
                                           "址",
                                           "院",
                                           "号",
                                           "电",
                                           "话",
                                           "区",
                                           "I",
                                           "T",
                                           "a",
                                           "b",
                                           "“",
                                           "\xF0\x9F\x98\x80",
                                           "x",
                                           "\xE4\xBD",
                                           "\x80",
                                           "\xF0\x9F",
                                           "日期",
                                           "户口",
                                           " "};
  std::mt19937 rng(29);
  std::vector<std::string> texts = {"", "住", "住院", "住院号", "\xE4\xBD"};
  for (int i = 0; i < 3000; ++i) {
    std::string t;
    const int n = static_cast<int>(rng() % 8);
    for (int k = 0; k < n; ++k) t += pieces[rng() % pieces.size()];
    texts.push_back(std::move(t));
  }
  for (WordList list : lists) {
    const WordFinder finder(list);
    for (const std::string& t : texts) {
      ASSERT_EQ(finder.found_in(t), contains_listed(t, list))
          << "text of " << t.size() << " bytes, list of " << list.size() << " words";
    }
  }
}

// Lost or duplicated entries of the constant lists show up here.
TEST(WordLists, SizesAsStated) {
  EXPECT_EQ(PERSON_LABEL_WORDS.size(), 29u);
  EXPECT_EQ(TITLE_WORDS.size(), 7u);
  EXPECT_EQ(DOCUMENT_WORDS.size(), 14u);
  EXPECT_EQ(ROAD_LINE_WORDS.size(), 10u);
  EXPECT_EQ(FINE_ADDRESS_WORDS.size(), 15u);
  EXPECT_EQ(ADDRESS_LABELS.size(), 15u);
  EXPECT_EQ(AREA_ENDINGS.size(), 8u);
  EXPECT_EQ(ROOM_NAMES.size(), 6u);
  EXPECT_EQ(ADDRESS_WORDS.size(), 25u);
  EXPECT_EQ(PLACE_ENDINGS_SHORT.size() + PLACE_ENDINGS_LONG.size(), 8u);
  EXPECT_EQ(TIME_WORDS.size(), 7u);
  EXPECT_EQ(COUNT_CHARS.size(), 13u);
  EXPECT_EQ(CLASSIFIER_CHARS.size(), 7u);
  EXPECT_EQ(SCOPE_WORDS.size(), 6u);
  EXPECT_EQ(ORGAN_WORDS.size(), 7u);
  EXPECT_EQ(RELATION_WORDS.size(), 9u);
  EXPECT_EQ(ORG_WORD_PAIRS.size(), 10u);
  EXPECT_EQ(DEPARTMENT_RESCUE_WORDS.size(), 13u);
  EXPECT_EQ(GENERIC_BODIES.size(), 119u);
  EXPECT_EQ(STATE_BODY_NAMES.size(), 69u);
  EXPECT_EQ(LOCAL_OFFICES.size(), 31u);
  EXPECT_EQ(LOCAL_OFFICE_PREFIXES.size(), 5u);
  EXPECT_EQ(FIXED_BODY_PHRASES.size(), 25u);
  EXPECT_EQ(UNIT_PREFIXES.size(), 21u);
  EXPECT_EQ(DEPARTMENT_NAMES.size(), 97u);
  EXPECT_EQ(DEPARTMENT_SUFFIXES.size(), 11u);
  EXPECT_EQ(ENGLISH_STOP_WORDS.size(), 46u);
  EXPECT_EQ(KNOWN_PLATFORM_NAMES.size(), 109u);
  EXPECT_EQ(DISCIPLINE_WORDS.size(), 76u);

  const std::vector<WordList> lists = {PERSON_LABEL_WORDS, GENERIC_BODIES,       STATE_BODY_NAMES,
                                       LOCAL_OFFICES,      FIXED_BODY_PHRASES,   DEPARTMENT_NAMES,
                                       ENGLISH_STOP_WORDS, KNOWN_PLATFORM_NAMES, DISCIPLINE_WORDS};
  for (WordList list : lists) {
    std::set<std::string_view> unique(list.begin(), list.end());
    EXPECT_EQ(unique.size(), list.size()) << "duplicate in the list starting " << list[0];
  }
}

}  // namespace
}  // namespace ostrel
