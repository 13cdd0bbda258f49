#include "mask/mapping.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "mask/value_copies.h"
#include "text/text_view.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

Span span(std::size_t s, std::size_t e, Kind k) {
  return Span{s, e, k, Source::Rule};
}

TEST(MaskSpans, NumbersEachTextOncePerKind) {
  Mapping m;
  std::string text = "张三给李四打电话，张三的手机是13812345678";
  std::vector<Span> spans = {span(0, 2, Kind::Person), span(3, 5, Kind::Person),
                             span(9, 11, Kind::Person), span(15, 26, Kind::Phone)};
  EXPECT_EQ(mask_spans(text, spans, m), "[人名1]给[人名2]打电话，[人名1]的手机是[手机号1]");
  std::map<std::string, std::string> want = {
      {"[人名1]", "张三"}, {"[人名2]", "李四"}, {"[手机号1]", "13812345678"}};
  EXPECT_EQ(m.entries, want);
}

TEST(MaskSpans, SameTextAsTwoKindsGetsTwoPlaceholders) {
  Mapping m;
  EXPECT_EQ(placeholder_for(m, Kind::Person, "华夏"), "[人名1]");
  EXPECT_EQ(placeholder_for(m, Kind::Org, "华夏"), "[机构1]");
}

TEST(MaskSpans, SkipsOverlappingAndBrokenSpans) {
  Mapping m;
  std::string text = "张三李四";
  std::vector<Span> spans = {
      span(0, 2, Kind::Person),  span(0, 1, Kind::Org),  // same start: first wins
      span(1, 2, Kind::Person),                          // inside a masked span
      span(3, 3, Kind::Person),                          // empty
      span(3, 2, Kind::Person),                          // reversed
      span(2, 99, Kind::Person),                         // beyond the text
  };
  EXPECT_EQ(mask_spans(text, spans, m), "[人名1]李四");
  auto segs = mask_segments(text, spans, m);
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0], (Segment{"张三", "[人名1]", 0}));
  EXPECT_EQ(segs[1], (Segment{"李四", std::nullopt, kNoKind}));
}

// A value masked in one place is masked wherever else it stands whole,
// whatever stands beside it; not inside a longer Latin word or number,
// and not for kinds whose values many unrelated places share.
TEST(MaskSpans, EveryCopyOfAMaskedValueIsMasked) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, Kind>> found;  // each at its last place in the text
    std::string masked;
  };
  const std::vector<Case> cases = {
      {"一代宗师Knuth卓越不凡。Knuth教授",
       {{"Knuth", Kind::Person}},
       "一代宗师[人名1]卓越不凡。[人名1]教授"},
      {"\\cite{Daly_2007}, Mr. Daly",
       {{"Daly", Kind::Person}},
       "\\cite{[人名1]_2007}, Mr. [人名1]"},
      {"Tom\tPrince, Tom\nPrince and Tom Prince",
       {{"Tom Prince", Kind::Person}},
       "[人名1], [人名2] and [人名3]"},
      // A finding inside a copy goes into it.
      {"H.\nA.\tAtwater; H. A. Atwater",
       {{"A.\tAtwater", Kind::Person}, {"H. A. Atwater", Kind::Person}},
       "[人名1]; [人名2]"},
      {"Lee of Leeds, Lee", {{"Lee", Kind::Person}}, "[人名1] of Leeds, [人名1]"},
      {"913812345678，13812345678", {{"13812345678", Kind::Phone}}, "913812345678，[手机号1]"},
      {"安磊汇出，收款人：安磊", {{"安磊", Kind::Person}}, "[人名1]汇出，收款人：[人名1]"},
      {"100元，100元", {{"100元", Kind::Money}}, "100元，[金额1]"},
      {"王说王", {{"王", Kind::Person}}, "王说[人名1]"},
  };
  for (const Case& c : cases) {
    const std::u32string chars = chars_from_utf8(c.text);
    std::vector<Span> spans;
    for (const auto& [value, kind] : c.found) {
      const std::u32string v = chars_from_utf8(value);
      const std::size_t at = chars.rfind(v);
      ASSERT_NE(at, std::u32string::npos) << value;
      spans.push_back(span(at, at + v.size(), kind));
    }
    const TextView view = build_text_view(c.text);
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.start < b.start; });
    add_copies_of_values(spans, view);
    Mapping m;
    const std::string masked = mask_spans(c.text, spans, m);
    EXPECT_EQ(masked, c.masked) << c.text;
    EXPECT_EQ(restore_placeholders(masked, m), c.text) << c.text;
  }
}

// Masking for an AI service reads its output once more: whatever the table
// holds, of any kind, found in this text or sent with the table, is masked
// wherever it still stands readable, and only there.
TEST(MaskSpansChecked, NoValueOfTheTableStaysReadable) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, Kind>> found;  // each at its last place in the text
    std::map<std::string, std::string> sent;          // the table sent with the text
    LeftInClear clear;
    std::string masked;
    std::size_t added;
  };
  const std::vector<Case> cases = {
      // Beside Chinese characters, in a citation key, after punctuation.
      {"一代宗师Knuth卓越不凡。Knuth教授",
       {{"Knuth", Kind::Person}},
       {},
       {},
       "一代宗师[人名1]卓越不凡。[人名1]教授",
       1},
      {"\\cite{Daly_2007}；Daly",
       {{"Daly", Kind::Person}},
       {},
       {},
       "\\cite{[人名1]_2007}；[人名1]",
       1},
      // Parted by a tab or a line break: its own placeholder, which gives
      // the blank back.
      {"Tom\tPrince 付款；收款人 Tom Prince",
       {{"Tom Prince", Kind::Person}},
       {},
       {},
       "[人名2] 付款；收款人 [人名1]",
       1},
      {"经办人：Mateusz\nWróbel", {}, {{"[人名1]", "Mateusz Wróbel"}}, {}, "经办人：[人名2]", 1},
      // Sent with the table, not found in this text.
      {"已向安磊汇出", {}, {{"[人名1]", "安磊"}}, {}, "已向[人名1]汇出", 1},
      // Every kind, amounts too.
      {"100元，另付100元", {{"100元", Kind::Money}}, {}, {}, "[金额1]，另付[金额1]", 1},
      {"邮件发往a@b.cn。a@b.cn", {{"a@b.cn", Kind::Email}}, {}, {}, "邮件发往[邮箱1]。[邮箱1]", 1},
      // Not readable as the value: inside a longer Latin word or number, or
      // a single character.
      {"Lee of Leeds, Lee", {{"Lee", Kind::Person}}, {}, {}, "[人名1] of Leeds, [人名1]", 1},
      {"913812345678，13812345678",
       {{"13812345678", Kind::Phone}},
       {},
       {},
       "913812345678，[手机号1]",
       0},
      {"王说王", {{"王", Kind::Person}}, {}, {}, "王说[人名1]", 0},
      // What the request leaves in clear stays.
      {"张三丰和张三", {{"张三", Kind::Person}}, {}, {{}, "  张三丰 \n"}, "张三丰和[人名1]", 0},
      {"北京来的张三",
       {{"张三", Kind::Person}},
       {{"[地址1]", "北京"}},
       {{Kind::Address}, ""},
       "北京来的[人名1]",
       0},
  };
  for (const Case& c : cases) {
    const std::u32string chars = chars_from_utf8(c.text);
    std::vector<Span> spans;
    for (const auto& [value, kind] : c.found) {
      const std::u32string v = chars_from_utf8(value);
      const std::size_t at = chars.rfind(v);
      ASSERT_NE(at, std::u32string::npos) << value;
      spans.push_back(span(at, at + v.size(), kind));
    }
    Mapping m;
    m.entries = c.sent;
    rebuild_index(m);
    MaskReport report;
    auto masked = mask_spans_checked(c.text, spans, m, report, c.clear);
    ASSERT_TRUE(masked.ok()) << masked.error().full();
    EXPECT_EQ(masked->text, c.masked) << c.text;
    EXPECT_EQ(masked->added, c.added) << c.text;
    EXPECT_EQ(restore_placeholders(masked->text, m), c.text) << c.text;
  }
}

TEST(MaskSpansChecked, CopiesTakeTheReplacementOfTheirStyleAndTheUsersOwn) {
  Mapping stars;
  stars.style = Style::Stars;
  MaskReport report;
  auto starred =
      mask_spans_checked("Knuth卓越。Knuth", {span(8, 13, Kind::Person)}, stars, report, {});
  ASSERT_TRUE(starred.ok());
  EXPECT_EQ(starred->text, "*****卓越。*****");

  Mapping own;
  ASSERT_TRUE(set_override(own, Kind::Person, "张三", "某甲").ok());
  auto replaced = mask_spans_checked("张三说", {}, own, report, {});
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(replaced->text, "某甲说");
  EXPECT_EQ(restore_placeholders(replaced->text, own), "张三说");
}

TEST(MaskSegments, JoinsBackToTheTextAndMatchesMaskSpans) {
  std::string text = "甲张三乙李四";
  std::vector<Span> spans = {span(4, 6, Kind::Person), span(1, 3, Kind::Person)};
  Mapping a, b;
  auto segs = mask_segments(text, spans, a);
  std::string joined, masked;
  for (const auto& s : segs) {
    joined += s.text;
    masked += s.placeholder ? *s.placeholder : s.text;
  }
  EXPECT_EQ(joined, text);
  EXPECT_EQ(masked, mask_spans(text, spans, b));
  EXPECT_TRUE(mask_segments("", {}, a).empty());
  // Adjacent spans at both ends: no plain pieces at all.
  auto adjacent =
      mask_segments("张三李四", {span(0, 2, Kind::Person), span(2, 4, Kind::Person)}, a);
  ASSERT_EQ(adjacent.size(), 2u);
  EXPECT_TRUE(adjacent[0].placeholder && adjacent[1].placeholder);
}

TEST(PartialMasks, TableOfKinds) {
  struct Case {
    Kind kind;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {Kind::Person, "张三", "张某"},
      {Kind::Person, "司马小明", "司马某"},
      {Kind::Person, "John", "J某"},
      {Kind::Phone, "13812345678", "138****5678"},
      {Kind::IdNumber, "11010519491231002X", "110105********002X"},
      {Kind::BankCard, "6222021234567890123", "********0123"},
      {Kind::Landline, "123456", "******"},
      {Kind::CaseNo, "1234567", "*******"},
      {Kind::CaseNo, "（2023）京01民初12345号附件", "（2********附件"},
      {Kind::Region, "北京", "**"},
      {Kind::Money, "人民币一百万元整", "******"},
      {Kind::Address, "朝阳区", "***"},
      {Kind::Address, "北京市朝阳区建国路1号", "北京市朝阳区***"},
      {Kind::Org, "北京大学", "某大学"},
      {Kind::Org, "阿里巴巴", "某单位"},
      {Kind::Org, "某某科技股份有限公司", "某股份有限公司"},
      {Kind::Email, "zhang.san@example.com", "z***@example.com"},
      {Kind::Email, "nobody", "n*****"},
  };
  for (const Case& c : cases) {
    Mapping m;
    m.style = Style::Partial;
    EXPECT_EQ(placeholder_for(m, c.kind, c.text), c.want) << c.text;
    EXPECT_TRUE(m.entries.empty());
  }
}

TEST(PartialMasks, StayUniqueWithinAMapping) {
  Mapping m;
  m.style = Style::Partial;
  EXPECT_EQ(placeholder_for(m, Kind::Person, "张三"), "张某");
  EXPECT_EQ(placeholder_for(m, Kind::Person, "张四"), "张某乙");
  EXPECT_EQ(placeholder_for(m, Kind::Person, "张五"), "张某丙");
  EXPECT_EQ(placeholder_for(m, Kind::Person, "张三"), "张某");
  for (int i = 6; i <= 12; ++i) placeholder_for(m, Kind::Person, "张" + std::to_string(i));
  EXPECT_EQ(placeholder_for(m, Kind::Person, "张十一"), "张某11");
  EXPECT_EQ(placeholder_for(m, Kind::Phone, "13812345678"), "138****5678");
  EXPECT_EQ(placeholder_for(m, Kind::Phone, "13899995678"), "138****5678（乙）");
}

// Variants already handed out are skipped without walking them again; a
// text keeps its variant when the memo is rebuilt or when it comes back as
// another kind with the same base.
TEST(PartialMasks, VariantsStayWithTheirTexts) {
  Mapping m;
  m.style = Style::Partial;
  std::set<std::string> seen;
  for (int i = 0; i < 30; ++i) {
    seen.insert(placeholder_for(m, Kind::Money, std::to_string(100 + i) + "元"));
  }
  EXPECT_EQ(seen.size(), 30u);
  EXPECT_EQ(placeholder_for(m, Kind::Money, "129元"), "****（30）");
  rebuild_index(m);
  EXPECT_EQ(placeholder_for(m, Kind::Money, "101元"), "****（乙）");
  EXPECT_EQ(placeholder_for(m, Kind::Number, "101元"), "****（乙）");
  EXPECT_EQ(placeholder_for(m, Kind::Number, "999元"), "****（31）");
  EXPECT_EQ(placeholder_for(m, Kind::Person, "张三"), "张某");
  EXPECT_EQ(placeholder_for(m, Kind::Person, "张四"), "张某乙");
  rebuild_index(m);
  EXPECT_EQ(placeholder_for(m, Kind::Person, "张四"), "张某乙");
  EXPECT_EQ(placeholder_for(m, Kind::Person, "张五"), "张某丙");
}

// A mask another series already handed out is passed over unless it stands
// for the same text; partial masks stay memoised when the style changes,
// per kind, until the memo is rebuilt.
TEST(PartialMasks, OtherSeriesAndStyleChanges) {
  Mapping m;
  m.style = Style::Partial;
  EXPECT_EQ(placeholder_for(m, Kind::BankCard, "123456（12）"), "******（12）");
  std::string last;
  for (int i = 0; i < 11; ++i)
    last = placeholder_for(m, Kind::Money, std::to_string(100000 + i) + "元");
  EXPECT_EQ(last, "******（11）");
  EXPECT_EQ(placeholder_for(m, Kind::Money, "123456（12）"), "******（12）");
  EXPECT_EQ(placeholder_for(m, Kind::Money, "200000元"), "******（13）");
  EXPECT_EQ(placeholder_for(m, Kind::Money, "300000元"), "******（14）");

  const auto placeholder = [](Kind kind, int n) {
    return "[" + std::string(kind_label(kind)) + std::to_string(n) + "]";
  };
  m.style = Style::Placeholder;
  EXPECT_EQ(placeholder_for(m, Kind::Money, "100001元"), "******（乙）");
  EXPECT_EQ(placeholder_for(m, Kind::Number, "100001元"), placeholder(Kind::Number, 1));
  rebuild_index(m);
  EXPECT_EQ(placeholder_for(m, Kind::Money, "100001元"), placeholder(Kind::Money, 1));
  m.style = Style::Partial;
  EXPECT_EQ(placeholder_for(m, Kind::Money, "100001元"), placeholder(Kind::Money, 1));
  EXPECT_EQ(placeholder_for(m, Kind::Money, "100002元"), "******（丙）");
  EXPECT_EQ(placeholder_for(m, Kind::Number, "100002元"), "******（丙）");
}

// Partial masks against a plain model of the rules: per series (person or
// not, and the base), variants taken in a row; a text keeps its variant; a
// mask another text holds is passed over, and a mask the same text holds
// in another series passes to this one. The texts mix star runs, digits
// and variant suffixes so that the bases of one series spell variants of
// another. Many short mappings meet those cases early in a series; a long
// one makes the tables grow many times.
TEST(PartialMasks, AgreeWithAPlainModelOnRandomTexts) {
  const auto variant = [](bool person, const std::string& base, std::size_t w) {
    static const std::u32string_view kSuffixes = U"乙丙丁戊己庚辛壬癸";
    if (w == 0) return base;
    std::string suffix =
        w - 1 < kSuffixes.size() ? utf8_from_char(kSuffixes[w - 1]) : std::to_string(w + 1);
    return person ? base + suffix : base + "（" + suffix + "）";
  };
  const Kind kinds[] = {Kind::Money,  Kind::BankCard, Kind::Phone,    Kind::Person,
                        Kind::Number, Kind::CaseNo,   Kind::IdNumber, Kind::Org};
  const char* heads[] = {"", "*", "**", "张", "某", "12"};
  const char* tails[] = {"", "（乙）", "（丙）", "（11）", "（12）", "乙", "12", "公司", "元"};
  std::mt19937 rng(11);
  std::map<std::pair<Kind, std::string>, std::string> bases;
  int passed_over = 0;
  int passed_on = 0;
  for (int round = 0; round < 1000; ++round) {
    using Series = std::pair<bool, std::string>;    // person, base
    using Holder = std::pair<Series, std::string>;  // series, text
    std::map<Series, std::size_t> taken;
    std::map<Holder, std::size_t> variants;
    std::map<std::string, Holder> masks;
    Mapping m;
    m.style = Style::Partial;
    const int calls = round == 0 ? 10000 : 40;
    std::vector<std::string> texts;
    for (int i = 0; i < calls; ++i) {
      std::string text;
      if (!texts.empty() && rng() % 3 == 0) {
        text = texts[rng() % texts.size()];  // the same text, maybe as another kind
      } else {
        text = heads[rng() % 6];
        const int digits = rng() % 2 ? 6 : static_cast<int>(rng() % 9);
        for (int d = 0; d < digits; ++d) text += "*12345"[rng() % (calls > 40 ? 6 : 2)];
        text += tails[rng() % 9];
        if (text.empty()) text = "0";
        texts.push_back(text);
      }
      const Kind kind = kinds[rng() % (calls > 40 ? 8 : 2)];

      // The base: what a mapping of its own gives the text.
      auto [base, unknown] = bases.try_emplace({kind, text});
      if (unknown) {
        Mapping fresh;
        fresh.style = Style::Partial;
        base->second = placeholder_for(fresh, kind, text);
      }
      const Series series{kind == Kind::Person, base->second};
      const Holder holder{series, text};
      std::string want;
      if (auto held = variants.find(holder); held != variants.end()) {
        want = variant(series.first, series.second, held->second);
      } else {
        for (std::size_t w = taken[series];; ++w) {
          want = variant(series.first, series.second, w);
          auto [mask, added] = masks.try_emplace(want, holder);
          if (!added && mask->second.second != text) {
            ++passed_over;
            continue;
          }
          passed_on += !added;
          mask->second = holder;
          taken[series] = w + 1;
          variants[holder] = w;
          break;
        }
      }
      ASSERT_EQ(placeholder_for(m, kind, text), want) << round << " " << i << " " << text;
    }
  }
  EXPECT_GT(passed_over, 50);
  EXPECT_GT(passed_on, 0);
}

TEST(StarMasks, LengthIsClamped) {
  Mapping m;
  m.style = Style::Stars;
  EXPECT_EQ(placeholder_for(m, Kind::Person, "张"), "**");
  EXPECT_EQ(placeholder_for(m, Kind::Address, std::string(30, 'a')), "**********");
}

TEST(RebuildIndex, ContinuesNumberingFromEntries) {
  Mapping m;
  m.entries = {{"[人名3]", "张三"}, {"[甲方1]", "某公司"}, {"[人名１]", "王五"}};
  rebuild_index(m);
  EXPECT_EQ(placeholder_for(m, Kind::Person, "张三"), "[人名3]");
  EXPECT_EQ(placeholder_for(m, Kind::Person, "李四"), "[人名4]");
  // A full-width number counts as 0 but still restores its own text.
  EXPECT_EQ(placeholder_for(m, Kind::Person, "王五"), "[人名１]");
  EXPECT_EQ(m.counters[static_cast<int>(Kind::Org)], 0u);
}

TEST(RebuildIndex, LatestKeyInByteOrderWins) {
  Mapping m;
  m.entries = {{"[人名10]", "张三"}, {"[人名2]", "张三"}};
  rebuild_index(m);
  EXPECT_EQ(placeholder_for(m, Kind::Person, "张三"), "[人名2]");
  EXPECT_EQ(placeholder_for(m, Kind::Person, "李四"), "[人名11]");
}

TEST(RebuildIndex, HugeNumbersNeverWrapOrOverwrite) {
  Mapping m;
  m.entries = {{"[人名18446744073709551615]", "张三"}, {"[人名99999999999999999999999]", "李四"}};
  rebuild_index(m);
  EXPECT_EQ(m.counters[0], std::numeric_limits<uint64_t>::max());
  std::string r = placeholder_for(m, Kind::Person, "王五");
  EXPECT_EQ(r, "**");  // no number left: not restorable, but nothing is overwritten
  EXPECT_EQ(m.entries.size(), 2u);
  EXPECT_EQ(m.entries["[人名18446744073709551615]"], "张三");
}

TEST(Placeholders, NeverReuseANumberHeldByAnotherText) {
  Mapping m;
  m.entries = {{"[人名1]", "张三"}};  // not rebuilt: counters are still 0
  EXPECT_EQ(placeholder_for(m, Kind::Person, "李四"), "[人名2]");
  EXPECT_EQ(m.entries["[人名1]"], "张三");
}

// A span for every occurrence of each needle, in character positions.
std::vector<Span> spans_of(std::string_view text,
                           std::initializer_list<std::pair<const char*, Kind>> needles) {
  const std::u32string chars = chars_from_utf8(text);
  std::vector<Span> out;
  for (auto [needle, kind] : needles) {
    const std::u32string n = chars_from_utf8(needle);
    for (auto at = chars.find(n); at != std::u32string::npos; at = chars.find(n, at + n.size())) {
      out.push_back(span(at, at + n.size(), kind));
    }
  }
  return out;
}

// Placeholders written in the input (a template, a pasted answer) keep
// their numbers to themselves: a found text never gets a key that restoring
// would also read out of the literal text.
TEST(WrittenPlaceholders, AreNeverHandedOutAgain) {
  struct Case {
    const char* text;
    const char* want;
    Style style = Style::Placeholder;
  };
  const Case cases[] = {
      {"模板里写着[人名1]，张三的手机是13812345678", "模板里写着[人名1]，[人名2]的手机是[手机号1]"},
      {"[人名1]和【人名2】，张三", "[人名1]和【人名2】，[人名3]"},
      // Written after the text that is masked first.
      {"张三，见[人名1]", "[人名2]，见[人名1]"},
      {"［人名1］与【 人名 1]与张三", "［人名1］与【 人名 1]与[人名2]"},
      {"[\u3000人名\u30001\u3000]与张三", "[\u3000人名\u30001\u3000]与[人名2]"},
      {"拨[手机号 1]或13812345678", "拨[手机号 1]或[手机号2]"},
      // The numbers after a collision follow on; a gap is filled.
      {"[人名2]：张三、李四、王五", "[人名2]：[人名1]、[人名3]、[人名4]"},
      // Another label, or a key restoring never reads as [人名1], takes
      // nothing away.
      {"[手机号1]里的张三", "[手机号1]里的[人名1]"},
      {"[人名01]与张三", "[人名01]与[人名1]"},
      {"[ip1]是1.2.3.4", "[ip1]是[IP1]"},
      // Full-width digits and letters restore as their narrow forms.
      {"[人名１]与张三", "[人名１]与[人名2]"},
      {"［ＩＰ１］是1.2.3.4", "［ＩＰ１］是[IP2]"},
      // Only placeholders are numbered.
      {"[人名1]与张三", "[人名1]与张某", Style::Partial},
      {"[人名1]与张三", "[人名1]与**", Style::Stars},
  };
  for (const Case& c : cases) {
    std::vector<Span> spans = spans_of(c.text, {{"张三", Kind::Person},
                                                {"李四", Kind::Person},
                                                {"王五", Kind::Person},
                                                {"13812345678", Kind::Phone},
                                                {"1.2.3.4", Kind::Ip}});
    Mapping m;
    m.style = c.style;
    const std::string masked = mask_spans(c.text, spans, m);
    EXPECT_EQ(masked, c.want) << c.text;
    if (c.style == Style::Placeholder) {
      EXPECT_EQ(restore_placeholders(masked, m), c.text) << c.text;
    }
    Mapping seg;
    seg.style = c.style;
    std::string joined;
    for (const Segment& s : mask_segments(c.text, spans, seg)) {
      joined += s.placeholder ? *s.placeholder : s.text;
    }
    EXPECT_EQ(joined, masked) << c.text;
  }
}

// With a new mapping, restoring gives back any text, whatever placeholder
// forms it holds and however the spans cut through them: a replacement
// starts and ends with a bracket, so no placeholder form can straddle its
// edges, and every form written in the text keeps its key to itself.
TEST(WrittenPlaceholders, RandomTextsRoundTrip) {
  const char* pieces[] = {"[",    "]",      "【",   "】",   "［", "］", " ", "\u3000",
                          "人名", "手机号", "IP",   "Ｉ",   "Ｐ", "1",  "2", "３",
                          "0",    "１",     "张三", "李四", "x",  "，"};
  const Kind kinds[] = {Kind::Person, Kind::Phone, Kind::Ip};
  std::mt19937 rng(20240611);
  auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (std::size_t i = below(24); i > 0; --i) text += pieces[below(std::size(pieces))];
    const std::size_t n = count_chars(text);
    std::vector<Span> spans;
    for (std::size_t i = n ? below(6) : 0; i > 0; --i) {
      const std::size_t start = below(n);
      spans.push_back(span(start, start + 1 + below(std::min<std::size_t>(n - start, 4)),
                           kinds[below(std::size(kinds))]));
    }
    Mapping m;
    const std::string masked = mask_spans(text, spans, m);
    ASSERT_EQ(restore_placeholders(masked, m), text) << text << " -> " << masked;
  }
}

// Spans are character positions: whatever the widths of the characters
// (one to four bytes, or invalid bytes that the text view repairs), the
// masked pieces are the view's slices, and spans that are empty, reach past
// the text or start inside an earlier span are skipped.
TEST(MaskSpans, PiecesAreTheViewsSlices) {
  const char* pieces[] = {"a", "é", "张", "😀", "\xFF", "\xE4\xBD", " ", "[人名1]"};
  std::mt19937 rng(7);
  auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (std::size_t i = below(12); i > 0; --i) text += pieces[below(std::size(pieces))];
    const TextView view = build_text_view(text);
    std::vector<Span> spans;
    // Of a kind whose values are not looked for again, so that exactly the
    // given spans are masked.
    for (std::size_t i = below(6); i > 0; --i) {
      const std::size_t start = below(view.size() + 2);
      spans.push_back(span(start, start + below(5), Kind::Number));
    }
    // Each kept piece shows as <piece>, with the star style's count of
    // stars in front, so a misplaced piece boundary changes the result.
    std::string want;
    std::size_t cursor = 0;
    std::vector<Span> sorted = spans;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Span& a, const Span& b) { return a.start < b.start; });
    for (const Span& s : sorted) {
      if (s.start < cursor || s.start >= s.end || s.end > view.size()) continue;
      want += view.slice(cursor, s.start);
      want +=
          std::string(std::min<std::size_t>(std::max<std::size_t>(s.end - s.start, 2), 10), '*');
      cursor = s.end;
    }
    want += view.slice(cursor, view.size());
    Mapping m;
    m.style = Style::Stars;
    ASSERT_EQ(mask_spans(text, spans, m), want) << text;
    std::string joined;
    Mapping seg;
    seg.style = Style::Stars;
    for (const Segment& piece : mask_segments(text, spans, seg)) {
      EXPECT_FALSE(piece.text.empty());
      joined += piece.placeholder ? *piece.placeholder : piece.text;
    }
    ASSERT_EQ(joined, want) << text;
  }
}

// Masking a text that already went through the mapping (an answer written
// with its placeholders, or a restored text masked again): a text the
// mapping knows keeps its placeholder although that key is written in the
// text, since the mapping restores the written key to the same text anyway.
// New texts still keep clear of it.
TEST(WrittenPlaceholders, KnownTextsKeepTheirPlaceholder) {
  const std::string text = "[人名1]说：张三和李四都到了";
  std::vector<Span> spans = spans_of(text, {{"张三", Kind::Person}, {"李四", Kind::Person}});

  Mapping rebuilt;
  rebuilt.entries = {{"[人名1]", "张三"}};
  rebuild_index(rebuilt);
  const std::string masked = mask_spans(text, spans, rebuilt);
  EXPECT_EQ(masked, "[人名1]说：[人名1]和[人名2]都到了");
  EXPECT_EQ(restore_placeholders(masked, rebuilt), "张三说：张三和李四都到了");

  // Without the memo the entry itself shows that the key is this text's.
  Mapping not_rebuilt;
  not_rebuilt.entries = {{"[人名1]", "张三"}};
  EXPECT_EQ(mask_spans(text, spans, not_rebuilt), masked);

  // In a fresh mapping the written key is nobody's: both names move on.
  Mapping fresh;
  EXPECT_EQ(mask_spans(text, spans, fresh), "[人名1]说：[人名2]和[人名3]都到了");
  EXPECT_EQ(restore_placeholders(mask_spans(text, spans, fresh), fresh), text);
}

// A mapping holding the largest number of a kind cannot number new texts
// of it: they are starred, get no entry, and the run says so each time.
TEST(MaskReport, CountsTextsStarredForWantOfANumber) {
  Mapping m;
  m.entries = {{"[人名18446744073709551615]", "张三"}};
  rebuild_index(m);
  const std::string text = "张三、王五和王五，13812345678";
  std::vector<Span> spans = spans_of(
      text, {{"张三", Kind::Person}, {"王五", Kind::Person}, {"13812345678", Kind::Phone}});

  MaskReport report;
  EXPECT_EQ(mask_spans(text, spans, m, report), "[人名18446744073709551615]、**和**，[手机号1]");
  EXPECT_EQ(report.unnumbered, 2u);
  EXPECT_EQ(m.entries.size(), 2u);
  // The same mapping masking again (a session) reports the starred text again.
  MaskReport again;
  mask_spans("王五", {span(0, 2, Kind::Person)}, m, again);
  EXPECT_EQ(again.unnumbered, 1u);

  // Texts that the mapping knows, or stars chosen as the style, are not
  // a lack of numbers.
  MaskReport known;
  mask_spans("张三", {span(0, 2, Kind::Person)}, m, known);
  EXPECT_EQ(known.unnumbered, 0u);
  m.style = Style::Stars;
  MaskReport starred;
  EXPECT_EQ(mask_spans("赵六", {span(0, 2, Kind::Person)}, m, starred), "**");
  EXPECT_EQ(starred.unnumbered, 0u);
}

// Numbers passed over because the text holds them written out: only the
// counter's rise is paid for, so the work stays linear. The last free
// number below the maximum is still handed out, and then none.
TEST(MaskReport, WrittenKeysNearTheMaximum) {
  Mapping m;
  m.entries = {{"[人名18446744073709551613]", "张三"}};
  rebuild_index(m);
  const std::string text = "[人名18446744073709551614]李四王五";
  MaskReport report;
  std::vector<Span> spans = spans_of(text, {{"李四", Kind::Person}, {"王五", Kind::Person}});
  EXPECT_EQ(mask_spans(text, spans, m, report),
            "[人名18446744073709551614][人名18446744073709551615]**");
  EXPECT_EQ(report.unnumbered, 1u);
}

TEST(Overrides, SetChangeAndClear) {
  Mapping m;
  EXPECT_EQ(placeholder_for(m, Kind::Person, "张三"), "[人名1]");
  ASSERT_TRUE(set_override(m, Kind::Person, "张三", " \u3000张先生 ").ok());
  EXPECT_EQ(m.custom.back().replacement, "张先生");
  EXPECT_EQ(placeholder_for(m, Kind::Person, "张三"), "张先生");
  EXPECT_EQ(m.entries["张先生"], "张三");
  ASSERT_TRUE(set_override(m, Kind::Person, "张三", "").ok());
  EXPECT_EQ(placeholder_for(m, Kind::Person, "张三"), "[人名1]");
  EXPECT_EQ(m.entries.count("张先生"), 0u);
  EXPECT_TRUE(m.custom.empty());
  // Equal to the original only clears.
  ASSERT_TRUE(set_override(m, Kind::Person, "张三", "张三").ok());
  EXPECT_TRUE(m.custom.empty());
}

TEST(Overrides, RefuseAReplacementThatStandsForAnotherText) {
  Mapping m;
  placeholder_for(m, Kind::Person, "张三");
  placeholder_for(m, Kind::Person, "李四");
  auto r = set_override(m, Kind::Person, "李四", "[人名1]");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().plain().find("[人名1]"), std::string::npos);
  EXPECT_EQ(m.entries["[人名1]"], "张三");
  EXPECT_TRUE(m.custom.empty());
}

TEST(Merge, KeepsOwnValuesAndRebuilds) {
  Mapping a, b;
  a.entries = {{"[人名1]", "张三"}};
  b.entries = {{"[人名1]", "王五"}, {"[人名7]", "李四"}};
  b.custom = {Override{Kind::Person, "李四", "李先生"}};
  merge_mapping(a, b);
  EXPECT_EQ(a.entries["[人名1]"], "张三");
  EXPECT_EQ(a.entries["[人名7]"], "李四");
  ASSERT_EQ(a.custom.size(), 1u);
  merge_mapping(a, b);
  EXPECT_EQ(a.custom.size(), 1u);
  EXPECT_EQ(placeholder_for(a, Kind::Person, "赵六"), "[人名8]");
}

// An answer written with an earlier table (one the user cleared, one of an
// agent's session that ended) must never restore to a text of the table
// that follows it: the new table numbers after the old one.
TEST(ContinuedNumbering, AnOldAnswerNeverRestoresToANewText) {
  const std::string first = "张三的手机是13812345678";
  const std::vector<Span> first_spans = {span(0, 2, Kind::Person), span(6, 17, Kind::Phone)};
  Mapping old;
  const std::string answer = mask_spans(first, first_spans, old) + "，请回电";
  EXPECT_EQ(answer, "[人名1]的手机是[手机号1]，请回电");

  struct Case {
    const char* name;
    Mapping next;
  };
  Mapping taken;
  number_after(taken, old.counters);
  Case cases[] = {{"cleared", continued_mapping(old)}, {"numbered after", std::move(taken)}};
  for (Case& c : cases) {
    const std::string second = "李四和王五，电话13999998888";
    const std::vector<Span> spans = {span(0, 2, Kind::Person), span(3, 5, Kind::Person),
                                     span(8, 19, Kind::Phone)};
    EXPECT_EQ(mask_spans(second, spans, c.next), "[人名2]和[人名3]，电话[手机号2]") << c.name;
    // Restoring the old answer gives back no new text, and says so.
    RestoreReport report;
    EXPECT_EQ(restore_placeholders(answer, c.next, report), answer) << c.name;
    EXPECT_EQ(report.unrestored, (std::vector<std::string>{"[人名1]", "[手机号1]"})) << c.name;
    // Rebuilding the indexes, as a saved table is read, keeps the numbers
    // clear of the old ones too.
    c.next.entries.clear();
    rebuild_index(c.next);
    EXPECT_EQ(placeholder_for(c.next, Kind::Person, "赵六"), "[人名2]") << c.name;
  }
  // A cleared table keeps its style and forgets everything else.
  old.style = Style::Stars;
  const Mapping cleared = continued_mapping(old);
  EXPECT_EQ(cleared.style, Style::Stars);
  EXPECT_TRUE(cleared.entries.empty());
  EXPECT_TRUE(cleared.memo[0].empty());
  // Clearing twice still numbers after the first table.
  Mapping twice = continued_mapping(continued_mapping(old));
  twice.style = Style::Placeholder;
  EXPECT_EQ(placeholder_for(twice, Kind::Person, "赵六"), "[人名2]");
}

TEST(Restore, LooseFormsOfAPlaceholder) {
  Mapping m;
  m.entries = {{"[人名1]", "张三"}, {"[IP1]", "1.2.3.4"}};
  const std::pair<const char*, const char*> cases[] = {
      {"[人名1]", "张三"},
      {"【人名1】", "张三"},
      {"［人名1］", "张三"},
      {"[ 人名 1 ]", "张三"},
      {"[\u3000人名\u30001\u3000]", "张三"},
      {"【人名1]说", "张三说"},
      {"[ip1]", "[ip1]"},  // labels are case-sensitive
      // Answers often write digits, letters and brackets full-width.
      {"[人名１]", "张三"},
      {"［人名１］", "张三"},
      {"【 人名１ 】", "张三"},
      {"[ＩＰ１]", "1.2.3.4"},
      {"[ｉｐ1]", "[ｉｐ1]"},
      {"[人名０１]", "[人名０１]"},  // a leading zero is another number
      {"【人名9】", "【人名9】"},    // unknown placeholders stay as written
      {"[IP1]", "1.2.3.4"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(restore_placeholders(in, m), want) << in;
}

TEST(Restore, ReportCountsWhatCameBackAndListsWhatDidNot) {
  Mapping m;
  m.entries = {{"[人名1]", "张三"}, {"[手机号1]", "13812345678"}};
  struct Case {
    const char* in;
    const char* out;
    std::size_t restored;
    std::vector<std::string> unrestored;
  } cases[] = {
      {"[人名1]与[人名1]通话，[手机号1]", "张三与张三通话，13812345678", 3, {}},
      {"[人名１]、\\[人名1\\]、[人名9]、[人名9]",
       "张三、\\[人名1\\]、[人名9]、[人名9]",
       1,
       {"\\[人名1\\]", "[人名9]"}},
      // What cannot come back is listed in any width.
      {"［人名９］与[人名01]、[手机号１\\]",
       "［人名９］与[人名01]、[手机号１\\]",
       0,
       {"［人名９］", "[人名01]", "[手机号１\\]"}},
      {"［ＩＰ２］", "［ＩＰ２］", 0, {"［ＩＰ２］"}},
      // An escaped opening bracket alone still restores.
      {"\\[人名1]", "\\张三", 1, {}},
      // Brackets around words that are no kind are plain text.
      {"见[附件2]和【第3】", "见[附件2]和【第3】", 0, {}},
      {"【人名2】与［人名1］", "【人名2】与张三", 1, {"【人名2】"}},
  };
  for (const auto& c : cases) {
    RestoreReport report;
    report.restored = 99;
    EXPECT_EQ(restore_placeholders(c.in, m, report), c.out) << c.in;
    EXPECT_EQ(report.restored, c.restored) << c.in;
    EXPECT_EQ(report.unrestored, c.unrestored) << c.in;
    EXPECT_FALSE(report.more_unrestored);
  }
  std::string many;
  for (int i = 2; i < 300; ++i) many += "[人名" + std::to_string(i) + "]";
  RestoreReport report;
  restore_placeholders(many, m, report);
  EXPECT_EQ(report.unrestored.size(), RestoreReport::kListed);
  EXPECT_EQ(report.unrestored.front(), "[人名2]");
  EXPECT_TRUE(report.more_unrestored);
}

TEST(Restore, OverridesLongestFirstAndEmptyOnesIgnored) {
  Mapping m;
  m.custom = {Override{Kind::Person, "张三", "张先生"},
              Override{Kind::Person, "李四", "张先生的助理"}, Override{Kind::Person, "王五", ""}};
  EXPECT_EQ(restore_placeholders("张先生的助理和张先生", m), "李四和张三");
  EXPECT_EQ(restore_placeholders("abc", m), "abc");
}

TEST(Restore, RoundTripOfMaskedText) {
  Mapping m;
  std::string text = "张三给李四打电话，张三的手机是13812345678";
  std::vector<Span> spans = {span(0, 2, Kind::Person), span(3, 5, Kind::Person),
                             span(9, 11, Kind::Person), span(15, 26, Kind::Phone)};
  EXPECT_EQ(restore_placeholders(mask_spans(text, spans, m), m), text);
}

}  // namespace
}  // namespace ostrel
