#include "detect/detect.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "detect/engine.h"
#include "detect/models.h"
#include "detect/tests/span_print.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

// A stand-in for the NER model: records every text it is run on and lets
// the test decide what each run returns.
class FakeNer : public NerModel {
 public:
  using Runner = std::function<Result<std::vector<Span>>(std::size_t call, const TextView& view,
                                                         FakeNer& self)>;
  explicit FakeNer(Runner runner) : runner_(std::move(runner)) {}

  Result<std::vector<Span>> run(const TextView& view) override {
    texts.emplace_back(view.text);
    seen_threshold.push_back(low_confidence);
    return runner_(texts.size() - 1, view, *this);
  }

  std::vector<std::string> texts;
  std::vector<std::optional<float>> seen_threshold;

 private:
  Runner runner_;
};

struct EngineWithFake {
  Engine engine;
  FakeNer* ner;
};

EngineWithFake engine_with(FakeNer::Runner runner) {
  auto fake = std::make_unique<FakeNer>(std::move(runner));
  FakeNer* raw = fake.get();
  return {new_engine(std::move(fake)), raw};
}

Result<std::vector<Span>> nothing(std::size_t, const TextView&, FakeNer&) {
  return std::vector<Span>{};
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Detect, EmptyTextAndUnchangedTextRunTheModelOnce) {
  auto [engine, ner] = engine_with(nothing);
  Result<std::vector<Span>> r = detect_with_layout(engine, "");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().empty());
  EXPECT_EQ(ner->texts.size(), 1u);

  ASSERT_TRUE(detect_with_layout(engine, "今天天气很好。\n明天也是。").ok());
  EXPECT_EQ(ner->texts.size(), 2u);
}

TEST(Detect, DictionaryTermInALetterSpacedLine) {
  Engine engine = new_engine();
  engine.dictionary = parse_user_dictionary("张三丰,人名");
  for (bool layout : {false, true}) {
    Result<std::vector<Span>> r = detect(engine, "联 系 人 张 三 丰", layout);
    ASSERT_TRUE(r.ok());
    // The rule pass may find the same name after the label on the repaired
    // line; a rule-found person outranks a dictionary one of equal length.
    ASSERT_EQ(r.value().size(), 1u);
    EXPECT_EQ(r.value()[0].start, 6u);
    EXPECT_EQ(r.value()[0].end, 11u);
    EXPECT_EQ(r.value()[0].kind, Kind::Person);
  }
  // A term that no rule knows keeps its dictionary source.
  engine.dictionary = parse_user_dictionary("星河计划,项目");
  Result<std::vector<Span>> r = detect(engine, "代 号 星 河 计 划", false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), (std::vector<Span>{{4, 11, Kind::Project, Source::User}}));
}

TEST(Detect, SpanFoundAcrossAJoinedLineCoversTheBreak) {
  Engine engine = new_engine();
  engine.dictionary = parse_user_dictionary("星河计划,项目");
  // 本 项 目 为 星 河 \n 计 划 ...
  Result<std::vector<Span>> joined = detect_with_layout(engine, "本项目为星河\n计划的一期");
  ASSERT_TRUE(joined.ok());
  EXPECT_EQ(joined.value(), (std::vector<Span>{{4, 9, Kind::Project, Source::User}}));

  Result<std::vector<Span>> kept = detect(engine, "本项目为星河\n计划的一期", false);
  ASSERT_TRUE(kept.ok());
  EXPECT_TRUE(kept.value().empty());
}

TEST(Detect, BlankLinesBetweenWrappedLinesAreCollapsedWhenMostLinesRunOn) {
  // Nine paragraphs separated by blank lines; the term is split over the
  // third and fourth. Collapsing needs at least 60 % of them to run on.
  auto text_with = [](int finished) {
    std::string text;
    for (int i = 0; i < 9; ++i) {
      if (i > 0) text += "\n\n";
      text += i == 2 ? "第三段写到星河" : i == 3 ? "计划的内容" : "另一段文字";
      if (i != 2 && finished-- > 0) text += "。";
    }
    return text;
  };
  Engine engine = new_engine();
  engine.dictionary = parse_user_dictionary("星河计划,项目");
  Result<std::vector<Span>> runs_on = detect_with_layout(engine, text_with(0));
  ASSERT_TRUE(runs_on.ok());
  //                      另一段文字\n\n另一段文字\n\n第三段写到星河\n\n计划
  EXPECT_EQ(runs_on.value(), (std::vector<Span>{{19, 25, Kind::Project, Source::User}}));

  Result<std::vector<Span>> finished = detect_with_layout(engine, text_with(8));
  ASSERT_TRUE(finished.ok());
  EXPECT_TRUE(finished.value().empty());
}

TEST(Detect, CustomRulesReportGroupOneWhenItTookPart) {
  Engine engine = new_engine();
  ASSERT_TRUE(set_custom_rules(engine, {{"KQZ-([A-Z]{2})|KQWX", Kind::Custom}}).empty());
  //                                         0 1 2345 6 7 8 9..12
  Result<std::vector<Span>> r = detect_with_layout(engine, "工单KQZ-QR与KQWX");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), (std::vector<Span>{{6, 8, Kind::Custom, Source::User},
                                          {9, 13, Kind::Custom, Source::User}}));
}

TEST(Detect, DisabledKindKeepsUserSpansOnly) {
  const std::string text = "甲方北辰星贸易有限公司，乙方南湖船舶有限公司，丙方东岭矿业有限公司";
  auto [engine, ner] = engine_with([](std::size_t, const TextView&, FakeNer& self) {
    self.low_confidence_spans.push_back({23, 33, Kind::Org, Source::Ner});
    return Result<std::vector<Span>>(std::vector<Span>{{14, 22, Kind::Org, Source::Ner}});
  });
  engine.disabled_kinds = {Kind::Org};
  ASSERT_TRUE(set_custom_rules(engine, {{"北辰星贸易有限公司", Kind::Org}}).empty());
  Result<std::vector<Span>> r = detect_with_layout(engine, text);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), (std::vector<Span>{{2, 11, Kind::Org, Source::User}}));
}

TEST(Detect, UncertainFindingsFillOnlyFreePlaces) {
  // 王小明 at [0,3) is a dictionary entry; 李大为 at [8,11) is found by nobody.
  const std::string text = "王小明昨天见到了李大为和赵四";
  auto [engine, ner] = engine_with([](std::size_t, const TextView&, FakeNer& self) {
    self.low_confidence_spans.push_back({8, 11, Kind::Person, Source::Ner});
    self.low_confidence_spans.push_back({1, 3, Kind::Person, Source::Ner});
    return Result<std::vector<Span>>(std::vector<Span>{});
  });
  engine.low_confidence = 0.3f;
  engine.dictionary = parse_user_dictionary("王小明,人名");
  ner->low_confidence_spans.push_back({0, 1, Kind::Org, Source::Ner});  // stale: emptied first
  Result<std::vector<Span>> r = detect_with_layout(engine, text);
  ASSERT_TRUE(r.ok());
  // The rule pass finds 小明 as well; the rule-found person claims first and
  // the dictionary's 王小明 widens it, keeping the rule's source.
  EXPECT_EQ(r.value(), (std::vector<Span>{{0, 3, Kind::Person, Source::Rule},
                                          {8, 11, Kind::Person, Source::Unsure}}));
  ASSERT_EQ(ner->seen_threshold.size(), 1u);
  EXPECT_EQ(ner->seen_threshold[0], 0.3f);
  EXPECT_TRUE(ner->low_confidence_spans.empty());
}

TEST(Detect, ModelRunsAgainOnlyAroundRepairs) {
  struct Case {
    int middle;  // characters between the two joined line breaks
    std::vector<std::size_t> window_sizes;
  };
  // Three wrapped lines joined in the repaired text at 50 and 50 + middle.
  const Case cases[] = {
      {100, {200}},       // windows [0,110) and [90,210) merge
      {200, {110, 110}},  // [0,110) and [190,300) stay apart
  };
  for (const Case& c : cases) {
    auto [engine, ner] = engine_with(nothing);
    std::string text = repeat("天", 50) + "\n" + repeat("天", c.middle) + "\n" + repeat("天", 50);
    ASSERT_TRUE(detect_with_layout(engine, text).ok());
    ASSERT_EQ(ner->texts.size(), 1 + c.window_sizes.size()) << c.middle;
    EXPECT_EQ(ner->texts[0], text);
    for (std::size_t w = 0; w < c.window_sizes.size(); ++w) {
      EXPECT_EQ(ner->texts[w + 1], repeat("天", static_cast<int>(c.window_sizes[w])));
    }
  }
}

TEST(Detect, WindowFindingsComeBackInInputPositions) {
  // Repaired: 48 × 天, 欧阳明月, 99 × 天. The window is the whole repaired
  // text. (A name that takes one character over the break is no name.)
  const std::string text = repeat("天", 48) + "欧阳\n明月" + repeat("天", 99);
  auto [engine, ner] = engine_with([](std::size_t call, const TextView&, FakeNer& self) {
    std::vector<Span> found;
    if (call == 1) self.low_confidence_spans.push_back({48, 52, Kind::Person, Source::Ner});
    return Result<std::vector<Span>>(found);
  });
  Result<std::vector<Span>> r = detect_with_layout(engine, text);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(ner->texts.size(), 2u);
  EXPECT_EQ(r.value(), (std::vector<Span>{{48, 53, Kind::Person, Source::Unsure}}));
}

TEST(Detect, ModelErrorEndsThePass) {
  const std::string text = repeat("天", 50) + "\n" + repeat("天", 50);
  for (std::size_t failing_call : {0u, 1u}) {
    auto [engine, ner] = engine_with([&](std::size_t call, const TextView&, FakeNer&) {
      if (call == failing_call) return Result<std::vector<Span>>(Error::make("模型运行失败"));
      return Result<std::vector<Span>>(std::vector<Span>{{0, 3, Kind::Person, Source::Ner}});
    });
    Result<std::vector<Span>> r = detect_with_layout(engine, text);
    ASSERT_FALSE(r.ok()) << failing_call;
    EXPECT_EQ(r.error().plain(), "模型运行失败");
    EXPECT_EQ(ner->texts.size(), failing_call + 1);
  }
}

TEST(Detect, SpansOutsideTheModelsTextAreIgnored) {
  auto [engine, ner] = engine_with([](std::size_t, const TextView& view, FakeNer& self) {
    self.low_confidence_spans.push_back({2, view.size() + 5, Kind::Person, Source::Ner});
    return Result<std::vector<Span>>(
        std::vector<Span>{{view.size(), view.size() + 3, Kind::Person, Source::Ner}, {3, 1}});
  });
  const std::string text = repeat("天", 50) + "\n" + repeat("天", 50);
  Result<std::vector<Span>> r = detect_with_layout(engine, text);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().empty());
}

TEST(Detect, InvalidUtf8IsRepairedNotTrusted) {
  Engine engine = new_engine();
  engine.dictionary = parse_user_dictionary("张三");
  ASSERT_TRUE(set_custom_rules(engine, {{"\\d{3}", Kind::Custom}}).empty());
  Result<std::vector<Span>> r = detect_with_layout(engine, "\xFF张三\xE5\xBC 123");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), (std::vector<Span>{{1, 3, Kind::Custom, Source::User},
                                          {6, 9, Kind::Custom, Source::User}}));
}

TEST(Detect, HostileCustomRuleGivesUpOnALongText) {
  Engine engine = new_engine();
  ASSERT_TRUE(set_custom_rules(engine, {{"(a+)+$", Kind::Custom}}).empty());
  std::string text(200'000, 'a');
  text += '!';
  Result<std::vector<Span>> r = detect(engine, text, false);
  ASSERT_TRUE(r.ok());
}

TEST(Detect, CustomRuleCostlyOnEveryMatchStopsAtItsBudget) {
  // Each match of 18 x's costs a deep backtrack that stays under the match
  // limit; without a budget this text would keep the engine busy for minutes.
  Engine engine = new_engine();
  engine.custom_rule_time_limit = std::chrono::milliseconds(20);
  ASSERT_TRUE(set_custom_rules(engine, {{"(?:(?:x+x+)+y|x)", Kind::Custom}, {"终点", Kind::Custom}})
                  .empty());
  std::string text = repeat(std::string(18, 'x') + "-", 50'000) + "终点";
  Result<std::vector<Span>> r = detect(engine, text, false);
  ASSERT_TRUE(r.ok());
  ASSERT_FALSE(r.value().empty());
  EXPECT_LT(r.value().size(), 18u * 50'000u);
  // The later rule still had its own budget.
  EXPECT_EQ(r.value().back().end, count_chars(text));
}

}  // namespace
}  // namespace ostrel
