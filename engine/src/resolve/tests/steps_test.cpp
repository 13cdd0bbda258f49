// The single steps of resolution on hand-made lists, where the whole
// pipeline would hide what one step does.
#include "resolve/steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "pattern/regex.h"
#include "resolve/candidate_list.h"
#include "resolve/plausibility.h"
#include "resolve/tests/fixture.h"
#include "resolve/text_order.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

using Names = std::vector<std::string>;

// The kept list and owner table after ownership, as the later steps see it.
struct Claimed {
  std::vector<Span> kept;
  OwnerTable owners;
};

Claimed claim(const Doc& doc, std::vector<Span> candidates) {
  sort_by_priority(candidates);
  OwnerTable owners(doc.view().size());
  std::vector<Span> kept = claim_characters(candidates, doc.view(), owners);
  return Claimed{std::move(kept), std::move(owners)};
}

TEST(Ownership, LinearPrioritySortMatchesAStableSort) {
  std::mt19937 rng(3);
  for (int round = 0; round < 2000; ++round) {
    std::vector<Span> spans;
    const std::size_t count = rng() % 20;
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t a = rng() % 10;
      spans.push_back(Span{a, a + rng() % 5, static_cast<Kind>(rng() % kKindCount),
                           static_cast<Source>(rng() % kSourceCount)});
    }
    std::vector<Span> expected = spans;
    std::stable_sort(expected.begin(), expected.end(), span_priority_less);
    sort_by_priority(spans);
    ASSERT_EQ(spans, expected) << "round " << round;
  }
}

TEST(Ownership, OwnersInRange) {
  OwnerTable table(6);
  table.fill(1, 3, 0);
  table.fill(4, 5, 1);
  table.fill(5, 6, 0);
  std::vector<int32_t> owners = {7};
  owners_in_range(table, 0, 6, owners);
  EXPECT_EQ(owners, (std::vector<int32_t>{0, 0, 1, 0}));
  owners_in_range(table, 3, 4, owners);
  EXPECT_TRUE(owners.empty());
}

TEST(Ownership, TextOrderRenumbersTheOwnerTable) {
  Doc doc("幸福路12号华远公司财务处张三");
  Claimed cl = claim(doc, {doc.span("张三", Kind::Person), doc.span("幸福路", Kind::Address),
                           doc.span("华远公司", Kind::Org)});
  order_by_text(cl.kept, cl.owners);
  EXPECT_EQ(doc.describe(cl.kept), (Names{"幸福路/Address", "华远公司/Org", "张三/Person"}));
  for (std::size_t k = 0; k < cl.kept.size(); ++k) {
    for (std::size_t p = cl.kept[k].start; p < cl.kept[k].end; ++p) {
      EXPECT_EQ(cl.owners[p], static_cast<int32_t>(k));
    }
  }
}

// The order of a walk over the owner table: a span comes where the walk
// first meets it at its own start; spans never met so follow in list order.
std::vector<Span> walked_order(const std::vector<Span>& kept, const OwnerTable& table) {
  std::vector<char> placed(kept.size(), 0);
  std::vector<Span> out;
  for (std::size_t pos = 0; pos < table.size(); ++pos) {
    const int32_t k = table[pos];
    if (k == OwnerTable::kFree) continue;
    const auto idx = static_cast<std::size_t>(k);
    if (!placed[idx] && kept[idx].start == pos) {
      placed[idx] = 1;
      out.push_back(kept[idx]);
    }
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (!placed[i]) out.push_back(kept[i]);
  }
  return out;
}

// Later fills take characters from earlier spans, first characters
// included, so some spans are met late or never at their start.
TEST(Ownership, TextOrderIsTheOrderOfATableWalk) {
  std::mt19937 rng(17);
  // The last rounds hold thousands of spans over millions of characters,
  // as a large text's order does.
  for (int round = 0; round < 503; ++round) {
    const bool large = round >= 500;
    const std::size_t size = large ? 4'000'000 + rng() % 1'000'000 : 1 + rng() % 120;
    OwnerTable table(size);
    std::vector<Span> kept;
    for (int i = static_cast<int>(large ? 6000 : rng() % 12); i > 0; --i) {
      const std::size_t a = rng() % size;
      const std::size_t b = std::min(size, a + 1 + rng() % 20);
      table.fill(a, b, static_cast<int32_t>(kept.size()));
      kept.push_back(Span{a, b, Kind::Org, Source::Rule});
    }
    const std::vector<Span> expected = walked_order(kept, table);
    const std::vector<Span> before = kept;
    std::vector<int32_t> old_owner(size);
    for (std::size_t p = 0; p < size; ++p) old_owner[p] = table[p];
    order_by_text(kept, table);
    ASSERT_EQ(kept, expected) << "round " << round;
    // The table is renumbered along with the list.
    for (std::size_t p = 0; p < size; ++p) {
      if (old_owner[p] == OwnerTable::kFree) {
        EXPECT_TRUE(table.is_free(p));
      } else {
        EXPECT_EQ(kept[static_cast<std::size_t>(table[p])],
                  before[static_cast<std::size_t>(old_owner[p])]);
      }
    }
  }
}

// The extensions after ownership run in text order; placing order must give
// the same spans.
TEST(Ownership, ExtensionsDoNotDependOnListOrder) {
  const std::vector<std::u32string> words = {U"幸福路",   U"12",     U" ",      U"号",
                                             U"华远公司", U"财务处", U"心内科", U"张三",
                                             U"的",       U"室",     U"元",     U"3"};
  const Kind kinds[] = {Kind::Address, Kind::Org, Kind::Person, Kind::Money, Kind::Number};
  std::mt19937 rng(9);
  for (int round = 0; round < 2000; ++round) {
    auto [chars, bounds] = random_word_text(rng, words, 8);
    Doc doc(utf8_from_chars(chars));
    std::vector<Span> candidates;
    for (std::size_t i = rng() % 6; i > 0; --i) {
      std::size_t a = bounds[rng() % bounds.size()];
      std::size_t b = bounds[rng() % bounds.size()];
      if (a > b) std::swap(a, b);
      candidates.push_back(
          Span{a, b, kinds[rng() % std::size(kinds)], static_cast<Source>(rng() % kSourceCount)});
    }
    Claimed placed = claim(doc, candidates);
    extend_internal_units(placed.kept, doc.view(), placed.owners);
    extend_address_numbers(placed.kept, doc.view(), placed.owners);
    Claimed ordered = claim(doc, candidates);
    order_by_text(ordered.kept, ordered.owners);
    extend_internal_units(ordered.kept, doc.view(), ordered.owners);
    extend_address_numbers(ordered.kept, doc.view(), ordered.owners);
    ASSERT_EQ(join_adjacent_spans(placed.kept, doc.view()),
              join_adjacent_spans(ordered.kept, doc.view()))
        << utf8_from_chars(chars);
  }
}

TEST(CandidateRepairs, PartyPrefix) {
  Doc doc("被告华远科技有限公司原告华远公司");
  std::vector<Span> spans = {
      doc.span("告华远科技有限公司", Kind::Org),
      doc.span("被告华远科技有限公司", Kind::Org),
      doc.span("告华远公司", Kind::Org, Source::User),
      doc.span("告华远", Kind::Org),  // too short to be a swallowed party word
      doc.span("告华远科技", Kind::Person),
  };
  fix_party_prefix(spans, doc.view());
  EXPECT_EQ(doc.describe(spans), (Names{"华远科技有限公司/Org", "被告华远科技有限公司/Org",
                                        "华远公司/Org", "告华远/Org", "告华远科技/Person"}));
}

TEST(CandidateRepairs, NerSpansAreCutAtTabs) {
  Doc doc("张三\t李四\t\t王五");
  std::vector<Span> spans = {doc.at(0, 9, Kind::Person, Source::Ner),
                             doc.at(2, 5, Kind::Person, Source::Ner),
                             doc.at(0, 5, Kind::Person, Source::Rule)};
  split_ner_at_tabs(spans, doc.view());
  // Pieces of every candidate go to the end, in the order they were made;
  // the empty stretch between the two tabs makes nothing.
  EXPECT_EQ(doc.describe(spans), (Names{"张三/Person", "/Person", "张三\t李四/Person",
                                        "李四/Person", "王五/Person", "李四/Person"}));
}

TEST(CandidateRepairs, ModelNamesAreCutAtCellGapsAndTitles) {
  struct Case {
    std::string text;
    Kind kind;
    Names expected;
  };
  const std::vector<Case> cases = {
      // Two spaces after a name part cells; the lone piece after is kept
      // for plausibility to judge.
      {"何道  基", Kind::Person, {"何道/Person", "基/Person"}},
      {"慕容潭 \u3000基本", Kind::Person, {"慕容潭/Person", "基本/Person"}},
      // One space, or a gap after one character, is a spaced-out name.
      {"王\u3000芳", Kind::Person, {"王\u3000芳/Person"}},
      {"王  芳", Kind::Person, {"王  芳/Person"}},
      {"Karen Underwood", Kind::Person, {"Karen Underwood/Person"}},
      // Addresses and organisations are only cut at tabs.
      {"北京市  朝阳区", Kind::Address, {"北京市  朝阳区/Address"}},
      // A title after two or more characters is no part of the name.
      {"高梁通老师", Kind::Person, {"高梁通/Person"}},
      {"刘育益医生", Kind::Person, {"刘育益/Person"}},
      {"张明总经理", Kind::Person, {"张明/Person"}},
      {"王老师", Kind::Person, {"王老师/Person"}},
      // The titles of the name rules, and words only a full name takes.
      {"钱立群行长", Kind::Person, {"钱立群/Person"}},
      {"周海涛馆长", Kind::Person, {"周海涛/Person"}},
      {"林小雨同学", Kind::Person, {"林小雨/Person"}},
      // A one-character title ends a given name as often.
      {"武东姐", Kind::Person, {"武东姐/Person"}},
      {"马赛总", Kind::Person, {"马赛总/Person"}},
      {"李四\t赵五先生", Kind::Person, {"李四/Person", "赵五/Person"}},
  };
  for (const Case& c : cases) {
    Doc doc(c.text);
    std::vector<Span> spans = {doc.at(0, doc.view().size(), c.kind, Source::Ner)};
    split_ner_at_tabs(spans, doc.view());
    EXPECT_EQ(doc.describe(spans), c.expected) << c.text;
  }
  // The rules' spans are left as they are.
  Doc doc("高梁通老师  基");
  std::vector<Span> spans = {doc.at(0, 8, Kind::Person, Source::Rule)};
  split_ner_at_tabs(spans, doc.view());
  EXPECT_EQ(doc.describe(spans), Names{"高梁通老师  基/Person"});
}

TEST(CandidateRepairs, ModelNamesOneShortOfATableCellFillIt) {
  struct Case {
    std::string text;
    std::string name;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"序号\t张少家\t部门", "张少", "张少家"},
      {"王五\t张少家\n", "少家", "张少家"},
      {"郝平前  风云", "郝平", "郝平前"},
      {"郝平  风云", "郝平", "郝平"},            // the cell is the name already
      {"王小明说", "王小明", "王小明"},          // a line without cells
      {"欧阳小明说\t", "欧阳小明", "欧阳小明"},  // a cell too long for a name
      {"张少，家\t", "张少", "张少"},            // not Han characters only
  };
  for (const Case& c : cases) {
    Doc doc(c.text);
    std::vector<Span> spans = {doc.span(c.name, Kind::Person, Source::Ner)};
    split_ner_at_tabs(spans, doc.view());
    EXPECT_EQ(doc.describe(spans), Names{c.expected + "/Person"}) << c.text;
  }
}

TEST(CandidateRepairs, ModelNamesEndBeforeTheWordAfterThem) {
  struct Case {
    std::string text;
    std::string name;      // the model's span
    std::string expected;  // what stays; empty when the span is dropped
  };
  const std::vector<Case> cases = {
      {"被保险人张儿在2023-01-05发生意外", "张儿在", "张儿"},
      {"本案由审判员熊克独任审理", "熊克独", "熊克"},
      {"46号楼业主唐然家漏水", "唐然家", "唐然"},
      {"我已转给庞英处理", "庞英处", "庞英"},
      // A name that ends on those characters before other words stays.
      {"转给王亚家处理", "王亚家", "王亚家"},
      {"袁壮召（主持）", "袁壮召", "袁壮召"},
      {"王在", "王在", "王在"},
      {"由张建国召开会议", "张建国", "张建国"},
      // Shortly after 在 and before 召开 stands the place of a meeting.
      {"于2019年在古国召开焚烧会议", "古国召", ""},
      {"于2019年在牡康召开进驻会议", "康召开", ""},
      {"于2019年在罗河举行宣讲会", "罗河举", ""},
      {"在会上，陈立华召开了记者会", "陈立华", "陈立华"},  // 在 is no part of it
      // A name the model ended before the meeting word may be a person's
      // there too, so it stays: a place kept is better than a name lost.
      {"在原告李明举行婚礼时", "李明", "李明"},
      {"在张伟召开的家庭会议上", "张伟", "张伟"},
      {"于2019年在旧金山召开会议", "金山", "金山"},
      // 在 is cut only before a number: a name may end on it.
      {"证人王自在家中", "王自在", "王自在"},
      // A common word the model took for a name, but not one left after
      // a cut: the model saw a name there.
      {"其配偶代为申请。", "申请", ""},
      {"本案由审判员周五独任审理", "周五独", "周五"},
  };
  for (const Case& c : cases) {
    Doc doc(c.text);
    std::vector<Span> spans = {doc.span(c.name, Kind::Person, Source::Ner)};
    split_ner_at_tabs(spans, doc.view());
    EXPECT_EQ(doc.describe(spans), Names{c.expected + "/Person"}) << c.text;
  }
}

TEST(CandidateRepairs, TitleAfterAModelNameIsNoRuleName) {
  Doc doc("辅导员高梁通老师，王老师，李华先生，周海涛馆长");
  std::vector<Span> spans = {
      doc.span("高梁通", Kind::Person, Source::Ner),
      doc.span("通老师", Kind::Person),  // the rule took 通 for a surname
      doc.span("王老师", Kind::Person),  // no model name ends on 王
      doc.span("华先生", Kind::Person),  // the model's 李 is too short
      doc.span("李", Kind::Person, Source::Ner),
      // A title only the name rules list.
      doc.span("周海涛", Kind::Person, Source::Ner),
      doc.span("涛馆长", Kind::Person),
  };
  drop_titles_after_model_names(spans, doc.view());
  std::erase_if(spans, [](const Span& s) { return s.start == s.end; });
  EXPECT_EQ(doc.describe(spans), (Names{"高梁通/Person", "王老师/Person", "华先生/Person",
                                        "李/Person", "周海涛/Person"}));
}

TEST(CandidateRepairs, WhiteSpaceIsTrimmed) {
  Doc doc("  北京 \u3000\t ");
  std::vector<Span> spans = {doc.at(0, 5, Kind::Address), doc.at(4, 8, Kind::Address)};
  trim_spans(spans, doc.view());
  EXPECT_EQ(spans[0], (Span{2, 4, Kind::Address, Source::Rule}));
  EXPECT_EQ(spans[1].start, spans[1].end);
}

// A name or a count that takes one character across a line's end or a tab
// goes; an amount or a date loses that character; other kinds, the user's
// own spans and characters across a plain space stay.
TEST(CandidateRepairs, OneCharacterAcrossABreak) {
  struct Case {
    std::string text;
    Kind kind;
    Source source;
    std::string after;  // the span's text afterwards, empty when it went
  };
  const std::vector<Case> cases = {
      {"15\n个", Kind::Number, Source::Rule, ""},
      {"183\r\n份", Kind::Number, Source::Rule, ""},
      {"97\t处", Kind::Number, Source::Rule, ""},
      {"1.3 \n %", Kind::Number, Source::Rule, ""},
      {"黄\n宇宙", Kind::Person, Source::Ner, ""},
      {"张三\t李", Kind::Person, Source::Rule, ""},
      {"黄\n宇宙", Kind::Person, Source::Unsure, ""},
      {"人民币100\n元", Kind::Money, Source::Rule, "人民币100"},
      {"$\t100", Kind::Money, Source::Rule, "100"},
      {"2023年5月1\n日", Kind::Date, Source::Rule, "2023年5月1"},
      {"15 个", Kind::Number, Source::Rule, "15 个"},
      {"12\n34个", Kind::Number, Source::Rule, "12\n34个"},
      {"张\u3000三丰", Kind::Person, Source::Rule, "张\u3000三丰"},
      {"黄\n宇宙", Kind::Person, Source::User, "黄\n宇宙"},
      {"北\n京市", Kind::Address, Source::Rule, "北\n京市"},
      {"1381234567\n8", Kind::Phone, Source::Rule, "1381234567\n8"},
  };
  for (const Case& c : cases) {
    Doc doc(c.text);
    std::vector<Span> spans = {doc.at(0, doc.view().size(), c.kind, c.source)};
    cut_stray_edge_chars(spans, doc.view());
    EXPECT_EQ(doc.str(spans[0]), c.after) << c.text;
  }
}

// The one pass before plausibility gives what dropping the candidates
// outside the text and the three repairs one after the other give, on
// random candidates of every source over words the repairs react to.
TEST(CandidateRepairs, OnePassEqualsTheRepairsInTurn) {
  const std::vector<std::u32string> words = {U"被告", U"原告",   U"告",   U"华远公司", U"\t",
                                             U" ",    U"\u3000", U"张三", U"\n",       U"a"};
  const Kind kinds[] = {Kind::Org, Kind::Person, Kind::Address, Kind::Number, Kind::Money};
  std::mt19937 rng(23);
  for (int round = 0; round < 3000; ++round) {
    auto [chars, bounds] = random_word_text(rng, words, 12);
    Doc doc(utf8_from_chars(chars));
    std::vector<Span> spans;
    for (std::size_t i = rng() % 40; i > 0; --i) {
      std::size_t a = rng() % (chars.size() + 3);
      std::size_t b = rng() % (chars.size() + 3);
      if (rng() % 8 != 0 && a > b) std::swap(a, b);  // some end before they start
      spans.push_back(
          Span{a, b, kinds[rng() % std::size(kinds)], static_cast<Source>(rng() % kSourceCount)});
    }
    std::vector<Span> expected = spans;
    std::erase_if(expected, [&chars = chars](const Span& s) {
      return s.start > s.end || s.end > chars.size();
    });
    fix_party_prefix(expected, doc.view());
    split_ner_at_tabs(expected, doc.view());
    trim_spans(expected, doc.view());
    cut_stray_edge_chars(expected, doc.view());
    prepare_candidates(spans, doc.view());
    ASSERT_EQ(spans, expected) << "round " << round;
  }
}

// A text larger than TextOrder::kSmallText, and candidates as recognisers
// give them: list after list, each in text order over the whole text.
struct LargeCase {
  std::u32string chars;
  std::vector<Span> candidates;
};

LargeCase large_case(std::mt19937& rng, const std::vector<std::u32string>& words) {
  LargeCase c;
  while (c.chars.size() <= TextOrder::kSmallText + 40000) c.chars += words[rng() % words.size()];
  const std::size_t n = c.chars.size();
  const Kind kinds[] = {Kind::Org, Kind::Person, Kind::Address, Kind::Phone, Kind::Date};
  for (int list = 0; list < 6; ++list) {
    const Kind kind = kinds[rng() % std::size(kinds)];
    const auto source = static_cast<Source>(rng() % kSourceCount);
    for (std::size_t at = rng() % 64; at < n + 20; at += 1 + rng() % 120) {
      // Some run past the text's end or end before they start.
      std::size_t end = at + rng() % 12;
      std::size_t start = at;
      if (rng() % 50 == 0) std::swap(start, end);
      c.candidates.push_back(Span{start, end, kind, source});
    }
  }
  return c;
}

// On a large text the repairs run in text order: still what the repairs
// one after the other in list order give.
TEST(CandidateRepairs, OnePassEqualsTheRepairsInTurnOnALargeText) {
  const std::vector<std::u32string> words = {U"被告", U"原告",   U"告",   U"华远公司", U"\t",
                                             U" ",    U"\u3000", U"张三", U"\n",       U"a"};
  std::mt19937 rng(1216);
  LargeCase c = large_case(rng, words);
  Doc doc(utf8_from_chars(c.chars));
  std::vector<Span> expected = c.candidates;
  std::erase_if(expected, [&](const Span& s) { return s.start > s.end || s.end > c.chars.size(); });
  fix_party_prefix(expected, doc.view());
  split_ner_at_tabs(expected, doc.view());
  trim_spans(expected, doc.view());
  cut_stray_edge_chars(expected, doc.view());
  std::vector<Span> plain = c.candidates;
  prepare_candidates(plain, doc.view());
  EXPECT_EQ(plain, expected);
  // The order left behind fits the prepared list, which lost candidates
  // and gained pieces, and covers each of its spans once.
  TextOrder order;
  prepare_candidates(c.candidates, doc.view(), order);
  EXPECT_EQ(c.candidates, expected);
  ASSERT_EQ(order.size(), c.candidates.size());
  std::vector<char> seen(order.size(), 0);
  for (std::size_t k = 0; k < order.size(); ++k) ++seen[order[k]];
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](char n) { return n == 1; }));
}

// The same for plausibility, with and without a memo; the memo is asked
// twice, as the two resolutions of a text ask it.
TEST(CandidateRepairs, PlausibilityOnALargeTextKeepsTheListOrder) {
  const std::vector<std::u32string> words = {
      U"张三",     U"在",     U"北京市朝阳区", U"建国路88号", U"华远科技有限公司", U"的",
      U"人民法院", U"财务部", U"，",           U"。",         U"王伟主任",         U"长江路",
      U"贵公司",   U"小区",   U"路口",         U"\n"};
  std::mt19937 rng(1217);
  LargeCase c = large_case(rng, words);
  Doc doc(utf8_from_chars(c.chars));
  std::erase_if(c.candidates,
                [&](const Span& s) { return s.start > s.end || s.end > c.chars.size(); });
  std::vector<Span> expected = c.candidates;
  std::erase_if(expected, [&](const Span& s) {
    return s.start >= s.end || !is_plausible_span(s, doc.view());
  });
  ASSERT_LT(expected.size(), c.candidates.size() - 1000);  // many dropped
  std::vector<Span> plain = c.candidates;
  keep_plausible(plain, doc.view(), nullptr);
  EXPECT_EQ(plain, expected);
  // An order taken before starts moved, as resolution passes the one of
  // the repairs on, reaches the same verdicts.
  std::vector<Span> moved = c.candidates;
  for (Span& s : moved) s.start = (s.start * 7919) % c.chars.size();
  std::vector<Span> in_stale_order = c.candidates;
  keep_plausible(in_stale_order, doc.view(), nullptr, TextOrder(moved, c.chars.size()));
  EXPECT_EQ(in_stale_order, expected);
  PlausibilityMemo memo;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<Span> remembered = c.candidates;
    keep_plausible(remembered, doc.view(), &memo);
    EXPECT_EQ(remembered, expected) << "pass " << pass;
    memo.stop_learning();
  }
}

// Every span once; parts in text order, list order within a part, starts
// beyond the text in the last part.
TEST(CandidateRepairs, TextOrderGoesPartByPart) {
  const std::size_t n = TextOrder::kSmallText + 5;
  const std::size_t part = std::size_t{1} << TextOrder::kPartShift;
  const std::vector<Span> spans = {
      {n + 9, n + 9, Kind::Org, Source::Rule},   {part + 1, part + 2, Kind::Org, Source::Rule},
      {3, 4, Kind::Org, Source::Rule},           {n - 1, n, Kind::Org, Source::Rule},
      {part - 1, part, Kind::Org, Source::Rule}, {part, part + 1, Kind::Org, Source::Rule}};
  const TextOrder order(spans, n);
  std::vector<std::size_t> got;
  for (std::size_t k = 0; k < order.size(); ++k) got.push_back(order[k]);
  EXPECT_EQ(got, (std::vector<std::size_t>{2, 4, 1, 5, 0, 3}));
  const TextOrder small(spans, TextOrder::kSmallText);
  for (std::size_t k = 0; k < small.size(); ++k) EXPECT_EQ(small[k], k);
}

TEST(CandidateRepairs, OrganisationStartingInsideARulePerson) {
  Doc doc("张三（华远科技有限公司）李四王五公司");
  std::vector<Span> spans = {
      doc.span("张三", Kind::Person),
      doc.span("三（华远科技有限公司", Kind::Org),
      doc.span("三（华远科技有限公司", Kind::Org, Source::User),  // the user's own span stays
      doc.span("李四", Kind::Person, Source::Ner),                // only rule persons cut
      doc.span("四王五公司", Kind::Org),
      doc.span("三", Kind::Org),  // the person reaches as far as the organisation
  };
  cut_org_after_person(spans, doc.view());
  EXPECT_EQ(doc.describe(spans),
            (Names{"张三/Person", "华远科技有限公司/Org", "三（华远科技有限公司/Org", "李四/Person",
                   "四王五公司/Org", "三/Org"}));
}

TEST(CandidateRepairs, FirstQualifyingPersonCuts) {
  Doc doc("欧阳华远集团");
  std::vector<Span> spans = {doc.at(0, 3, Kind::Person), doc.at(0, 2, Kind::Person),
                             doc.at(1, 6, Kind::Org)};
  cut_org_after_person(spans, doc.view());
  EXPECT_EQ(spans[2].start, 3u);
}

TEST(PostPasses, AddressNumbers) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"幸福路 12号", "幸福路 12号"}, {"幸福路  123室", "幸福路  123室"}, {"幸福路12", "幸福路12"},
      {"幸福路123456", "幸福路"},     {"幸福路12元", "幸福路"},           {"幸福路12a", "幸福路"},
      {"幸福路1号", "幸福路"},        {"幸福路   12号", "幸福路"},        {"幸福路 ", "幸福路"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Doc doc(c.text);
    Claimed cl = claim(doc, {doc.span("幸福路", Kind::Address)});
    extend_address_numbers(cl.kept, doc.view(), cl.owners);
    ASSERT_EQ(cl.kept.size(), 1u);
    EXPECT_EQ(doc.str(cl.kept[0]), c.expected);
  }
}

TEST(PostPasses, AddressNumberOwnedByAnotherSpanIsNotTaken) {
  Doc doc("幸福路 12号");
  Claimed cl = claim(doc, {doc.span("幸福路", Kind::Address), doc.span("12", Kind::Money)});
  extend_address_numbers(cl.kept, doc.view(), cl.owners);
  EXPECT_EQ(doc.describe(cl.kept), (Names{"12/Money", "幸福路/Address"}));
}

TEST(PostPasses, InternalUnitsNeedFreeCharacters) {
  Doc doc("星海医院心内科主任");
  Claimed cl = claim(doc, {doc.span("星海医院", Kind::Org), doc.span("内科", Kind::Health)});
  extend_internal_units(cl.kept, doc.view(), cl.owners);
  EXPECT_EQ(doc.describe(cl.kept), (Names{"星海医院/Org", "内科/Health"}));

  Doc user("星海医院心内科");
  cl = claim(user, {user.span("星海医院", Kind::Org, Source::User)});
  extend_internal_units(cl.kept, user.view(), cl.owners);
  EXPECT_EQ(user.describe(cl.kept), (Names{"星海医院/Org"}));
}

TEST(PostPasses, JoinAdjacentSpans) {
  Doc doc("华远公司星海集团 幸福路\u3000阳光小区  三号院");
  std::vector<Span> spans = {
      doc.span("星海集团", Kind::Org),   doc.span("华远公司", Kind::Org),
      doc.span("幸福路", Kind::Address), doc.span("阳光小区", Kind::Address),
      doc.span("三号院", Kind::Address),
  };
  EXPECT_TRUE(ResolvesDisjoint(doc, spans));
  EXPECT_EQ(doc.describe(join_adjacent_spans(spans, doc.view())),
            (Names{"华远公司星海集团/Org", "幸福路\u3000阳光小区/Address", "三号院/Address"}));

  Doc gap("华远公司 星海集团幸福路阳光小区");
  spans = {gap.span("华远公司", Kind::Org), gap.span("星海集团", Kind::Org),
           gap.span("幸福路阳", Kind::Address), gap.span("路阳光小区", Kind::Address)};
  EXPECT_TRUE(ResolvesDisjoint(gap, spans));
  // Organisations only join when they touch; overlapping spans never join.
  EXPECT_EQ(gap.describe(join_adjacent_spans(spans, gap.view())),
            (Names{"华远公司/Org", "星海集团/Org", "幸福路阳/Address", "路阳光小区/Address"}));
}

TEST(PostPasses, DropNestedSpans) {
  Doc doc("华远科技有限公司张三丰13812345678");
  std::vector<Span> spans = {
      doc.span("华远科技有限公司", Kind::Org),
      doc.span("华远", Kind::Person),  // nested kind inside: goes
      doc.span("科技", Kind::Brand),   // other kinds never go
      doc.span("张三丰", Kind::Person),
      doc.span("张三丰", Kind::Person, Source::Ner),  // identical ranges: both stay
      doc.span("1381234", Kind::Number),
      doc.span("13812345678", Kind::Phone),
  };
  EXPECT_TRUE(ResolvesDisjoint(doc, spans));
  drop_nested_spans(spans);
  EXPECT_EQ(doc.describe(spans), (Names{"华远科技有限公司/Org", "科技/Brand", "张三丰/Person",
                                        "张三丰/Person", "13812345678/Phone"}));
}

// The obvious quadratic definition, to check the sorted sweep against.
std::vector<Span> drop_nested_slow(std::vector<Span> spans) {
  const std::vector<Span> snapshot = spans;
  std::vector<Span> out;
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    const Span& x = snapshot[i];
    bool nested = false;
    for (std::size_t j = 0; j < snapshot.size() && !nested; ++j) {
      const Span& y = snapshot[j];
      nested = j != i && y.start <= x.start && y.end >= x.end && y.end - y.start > x.end - x.start;
    }
    if (!(nested && is_nested_kind(x.kind))) out.push_back(x);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });
  return out;
}

TEST(PostPasses, DropNestedSpansMatchesTheQuadraticDefinition) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::vector<Span> spans;
    const std::size_t count = rng() % 14;
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t a = rng() % 12;
      std::size_t b = a + rng() % 6;
      spans.push_back(Span{a, b, static_cast<Kind>(rng() % kKindCount), Source::Rule});
      if (rng() % 4 == 0) spans.push_back(spans.back());  // identical ranges
    }
    std::vector<Span> fast = spans;
    drop_nested_spans(fast);
    ASSERT_EQ(fast, drop_nested_slow(spans)) << "round " << round;
  }
}

TEST(PostPasses, BuildingNumbersSwallowNestedSpansAndCutCrossingOnes) {
  Doc doc("幸福路张三3号楼华远公司");
  std::vector<Span> spans = {doc.span("幸福路", Kind::Address), doc.span("张三", Kind::Person),
                             doc.span("楼华远公司", Kind::Org)};
  EXPECT_TRUE(ResolvesDisjoint(doc, spans));
  extend_building_numbers(spans, doc.view());
  EXPECT_EQ(doc.describe(spans), (Names{"幸福路张三3号楼/Address", "华远公司/Org"}));
}

TEST(PostPasses, BuildingNumbersBlockedByOtherKinds) {
  Doc doc("幸福路3号楼");
  std::vector<Span> spans = {doc.span("幸福路", Kind::Address), doc.span("3号", Kind::Money)};
  EXPECT_TRUE(ResolvesDisjoint(doc, spans));
  extend_building_numbers(spans, doc.view());
  EXPECT_EQ(doc.describe(spans), (Names{"幸福路/Address", "3号/Money"}));
}

TEST(PostPasses, BuildingNumberShapes) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"幸福路3栋2单元501室", "幸福路3栋2单元501室"},
      {"幸福路3号楼的门口", "幸福路3号楼"},
      {"幸福路3年", "幸福路"},
      {"幸福路3号，", "幸福路3号"},              // closing character before a unit character
      {"幸福路阳光小区3，", "幸福路阳光小区3"},  // a listed number after two ideographs
      {"幸福路的3号", "幸福路"},                 // a function word in the head
      {"幸福路五楼", "幸福路五楼"},              // a spelled-out storey needs no digit
      {"幸福路东楼", "幸福路"},
      {"幸福路12 3号", "幸福路12 3号"},
      {"幸福路12号楼东侧3号", "幸福路12号楼东侧3号"},  // a further number after the first
      {"幸福路1234", "幸福路1234"},
      {"幸福路\u30003号", "幸福路\u30003号"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Doc doc(c.text);
    std::vector<Span> spans = {doc.span("幸福路", Kind::Address)};
    EXPECT_TRUE(ResolvesDisjoint(doc, spans));
    extend_building_numbers(spans, doc.view());
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(doc.str(spans[0]), c.expected);
  }
}

TEST(PostPasses, BuildingNumbersLookThirtyCharactersAhead) {
  // The window ends inside a digit run: a digit right after the match
  // means the number is longer than what was seen, so nothing is taken.
  Doc doc("幸福路" + std::string(31, '1'));
  std::vector<Span> spans = {doc.span("幸福路", Kind::Address)};
  extend_building_numbers(spans, doc.view());
  EXPECT_EQ(doc.str(spans[0]), "幸福路");
}

// The walk over building numbers as plainly as it can be written: the list
// is rebuilt after every extension and the extended span searched again.
std::vector<Span> extend_building_numbers_slow(std::vector<Span> spans, const TextView& view) {
  const Regex re = must_compile(
      "^[ \\u{3000}]?(?:[\\p{Han}·]{0,16}?)(?:[ \\u{3000}]?(?:[A-Za-z]?[0-9]+[A-Za-z]?"
      "(?:[-－][0-9A-Za-z]+){0,3}(?:号楼|号院|栋|幢|座|区|单元|层|楼|室|号|铺|房|户)?|"
      "[A-Za-z](?:区|座|栋)|[一二三四五六七八九十]{1,2}(?:楼|层)))+");
  const std::u32string_view stop = U"，。、；：！？,.;:的是和与及在于由向给为把被";
  const std::u32string_view quantity = U"年月日时分秒元万亿岁人个次天周米%％:：.，,";
  const std::u32string_view closing = U"号楼栋幢座区元层室铺房户";
  const std::u32string_view numerals = U"一二三四五六七八九十";
  auto in = [](char32_t c, std::u32string_view set) { return set.find(c) != set.npos; };
  const std::size_t len = view.size();
  std::size_t i = 0;
  while (i < spans.size()) {
    if (spans[i].kind != Kind::Address) {
      ++i;
      continue;
    }
    std::size_t cur = spans[i].end;
    for (;;) {
      std::string_view w = view.slice(cur, std::min(len, cur + 30));
      Match m;
      if (!re.search(w, 0, m) || m.empty()) break;
      std::u32string M = chars_from_utf8(m.str(w));
      const std::size_t n = M.size();
      bool f = n > 1 && (M.back() == U'楼' || M.back() == U'层') && in(M[n - 2], numerals);
      std::size_t h = 0;
      while (h < n && !is_ascii_alnum(M[h])) ++h;
      std::u32string H = M.substr(0, h);
      if (std::any_of(H.begin(), H.end(), [&](char32_t c) { return in(c, stop); })) break;
      if (h == n && !f) break;
      const std::size_t q = cur + n;
      if (q < len) {
        char32_t c = view.chars[q];
        if (is_ascii_digit(c)) break;
        if (in(c, quantity)) {
          bool listed = std::count_if(H.begin(), H.end(), is_cjk) >= 2 && (c == U',' || c == U'，');
          if (!listed && !in(M.back(), closing)) break;
        }
      }
      bool blocked = false;
      for (std::size_t j = 0; j < spans.size(); ++j) {
        blocked |=
            j != i && spans[j].start < q && spans[j].end > cur && !is_nested_kind(spans[j].kind);
      }
      if (blocked) break;
      cur = q;
    }
    if (cur <= spans[i].end) {
      ++i;
      continue;
    }
    spans[i].end = cur;
    const Span ext = spans[i];
    std::vector<Span> out;
    for (std::size_t j = 0; j < spans.size(); ++j) {
      Span o = spans[j];
      if (j != i && is_nested_kind(o.kind) && o.start >= ext.start && o.end <= cur) continue;
      if (j != i && o.kind != Kind::Address && ext.start <= o.start && o.start < cur &&
          cur < o.end) {
        o.start = cur;
      }
      if (o.end <= o.start) continue;
      out.push_back(o);
    }
    spans = out;
    i = 0;
    while (
        !(spans[i].kind == Kind::Address && spans[i].start == ext.start && spans[i].end == ext.end))
      ++i;
    ++i;
  }
  return spans;
}

TEST(PostPasses, BuildingNumbersMatchThePlainWalk) {
  const std::vector<std::u32string> words = {
      U"幸福路", U"3栋", U"2单元", U"501室", U"的",   U"，",       U"年",       U"五楼", U"东侧",
      U"12",     U" ",   U"A座",   U"号",    U"张三", U"华远公司", U"阳光小区", U"1",    U"楼"};
  const Kind kinds[] = {Kind::Address, Kind::Address, Kind::Address, Kind::Person,
                        Kind::Org,     Kind::Money,   Kind::Number,  Kind::Brand};
  std::mt19937 rng(5);
  for (int round = 0; round < 3000; ++round) {
    auto [chars, bounds] = random_word_text(rng, words, 10);
    Doc doc(utf8_from_chars(chars));
    std::vector<Span> spans;
    const std::size_t n = 1 + rng() % 6;
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t a = bounds[rng() % bounds.size()];
      std::size_t b = bounds[rng() % bounds.size()];
      if (a > b) std::swap(a, b);
      if (a == b) continue;
      spans.push_back(Span{a, b, kinds[rng() % std::size(kinds)], Source::Rule});
    }
    if (rng() % 4) sort_by_start(spans);
    std::vector<Span> fast = spans;
    extend_building_numbers(fast, doc.view());
    ASSERT_EQ(doc.describe(fast), doc.describe(extend_building_numbers_slow(spans, doc.view())))
        << utf8_from_chars(chars);
    ASSERT_EQ(fast, extend_building_numbers_slow(spans, doc.view()));
  }
}

struct BoundsCase {
  const char* name;
  const char* text;
  std::vector<std::tuple<const char*, Kind, Source>> spans;
  Names expected;
};

TEST(BoundaryRepairs, Table) {
  const Source R = Source::Rule;
  const Source N = Source::Ner;
  const Source U = Source::User;
  const BoundsCase cases[] = {
      {"street address read as an organisation",
       "华远区长江路18号",
       {{"华远区长江路18号", Kind::Org, N}},
       {"华远区长江路18号/Address"}},
      {"the user's organisation keeps its kind",
       "华远区长江路18号",
       {{"华远区长江路18号", Kind::Org, U}},
       {"华远区长江路18号/Org"}},
      {"name running one character past its body word",
       "华远公司的人",
       {{"华远公司的", Kind::Org, R}},
       {"华远公司/Org"}},
      {"no ideograph after it: the tail stays",
       "华远公司的，",
       {{"华远公司的", Kind::Org, R}},
       {"华远公司的/Org"}},
      {"at the end of the text the tail stays",
       "华远公司的",
       {{"华远公司的", Kind::Org, R}},
       {"华远公司的/Org"}},
      {"a tail of four characters stays",
       "华远公司财务部门在",
       {{"华远公司财务部门", Kind::Org, R}},
       {"华远公司财务部门/Org"}},
      {"community committee after a sub-district office",
       "幸福街道办事处幸福社区居民委员会",
       {{"幸福街道办事处", Kind::Org, R}},
       {"幸福街道办事处幸福社区居民委员会/Org"}},
      {"a brand inside the committee blocks it",
       "幸福街道办事处幸福社区居民委员会",
       {{"幸福街道办事处", Kind::Org, R}, {"社区", Kind::Brand, R}},
       {"幸福街道办事处/Org", "社区/Brand"}},
      {"place word after an address",
       "幸福路路段施工",
       {{"幸福路", Kind::Address, R}},
       {"幸福路路段/Address"}},
      {"two-character place word",
       "幸福路一带",
       {{"幸福路", Kind::Address, R}},
       {"幸福路一带/Address"}},
      {"tribunal gets its place characters back",
       "华远区人民法院城关法庭",
       {{"华远区人民法院", Kind::Org, R}, {"法庭", Kind::Org, R}},
       {"华远区人民法院/Org", "城关法庭/Org"}},
      {"four place characters are too many",
       "华远区人民法院城关东南法庭",
       {{"华远区人民法院", Kind::Org, R}, {"法庭", Kind::Org, R}},
       {"华远区人民法院/Org", "法庭/Org"}},
      {"without a court before them nothing changes",
       "位于城关法庭",
       {{"法庭", Kind::Org, R}},
       {"法庭/Org"}},
      {"name after a party label",
       "单位：华远科技有限公司",
       {{"科技有限公司", Kind::Org, R}},
       {"华远科技有限公司/Org"}},
      {"an address label is no party label",
       "地址：华远科技有限公司",
       {{"科技有限公司", Kind::Org, R}},
       {"科技有限公司/Org"}},
      {"a person in the missed characters blocks",
       "单位：华远科技有限公司",
       {{"科技有限公司", Kind::Org, R}, {"华远", Kind::Person, R}},
       {"华远/Person", "科技有限公司/Org"}},
      {"city prefix after a function word",
       "在广州市华远公司",
       {{"华远公司", Kind::Org, R}},
       {"广州市华远公司/Org"}},
      {"province and city at the start of the text",
       "广东省广州市华远公司",
       {{"华远公司", Kind::Org, R}},
       {"广东省广州市华远公司/Org"}},
      {"city glued to other ideographs is not taken",
       "我们中山市华远公司",
       {{"华远公司", Kind::Org, R}},
       {"华远公司/Org"}},
      {"city prefix of an address",
       "在广州市幸福路",
       {{"幸福路", Kind::Address, R}},
       {"广州市幸福路/Address"}},
  };
  for (const BoundsCase& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc(c.text);
    std::vector<Span> spans;
    for (const auto& [needle, kind, source] : c.spans)
      spans.push_back(doc.span(needle, kind, source));
    sort_by_start(spans);
    EXPECT_TRUE(ResolvesDisjoint(doc, spans));
    repair_org_and_address_bounds(spans, doc.view());
    EXPECT_EQ(doc.describe(spans), c.expected);
  }
}

TEST(MakeDisjoint, LaterSpansAreCutOrDropped) {
  std::vector<Span> spans = {{5, 9, Kind::Person, Source::Rule},
                             {0, 6, Kind::Org, Source::Rule},
                             {2, 4, Kind::Phone, Source::Rule},
                             {6, 7, Kind::Money, Source::Rule},
                             {9, 12, Kind::Date, Source::Rule}};
  make_disjoint(spans);
  EXPECT_EQ(spans, (std::vector<Span>{{0, 6, Kind::Org, Source::Rule},
                                      {6, 9, Kind::Person, Source::Rule},
                                      {9, 12, Kind::Date, Source::Rule}}));
}

}  // namespace
}  // namespace ostrel
