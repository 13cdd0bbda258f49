// The time budget of users' rules in a detection pass: a rule stops within
// its budget however its searching spends the time, keeping the matches
// found until then, and all rules together stop within the pass budget.
// Without the budget each text here keeps the engine busy far longer than
// the ctest timeout, which is what catches a rule that does not stop.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "detect/detect.h"
#include "detect/engine.h"
#include "detect/tests/span_print.h"

namespace ostrel {
namespace {

// Long enough that a loaded machine still reaches the cheap early matches.
constexpr auto kShortBudget = std::chrono::milliseconds(300);

// Seconds at each start position, under the match limit: every step scans
// the rest of the text.
constexpr const char* kCostlyAtEachStart = "(?:a|a[^!]*+!){1,30}(?:a|a[^!]*+!){1,30}\\d";

Engine engine_with_rules(const std::vector<std::string>& patterns) {
  Engine engine = new_engine();
  engine.custom_rule_time_limit = kShortBudget;
  std::vector<std::pair<std::string, Kind>> rules;
  for (const std::string& p : patterns) rules.emplace_back(p, Kind::Custom);
  EXPECT_TRUE(set_custom_rules(engine, rules).empty());
  return engine;
}

std::vector<Span> user_spans(Engine& engine, const std::string& text) {
  Result<std::vector<Span>> r = detect(engine, text, false);
  EXPECT_TRUE(r.ok());
  std::vector<Span> out;
  if (!r.ok()) return out;
  for (const Span& s : r.value()) {
    if (s.source == Source::User) out.push_back(s);
  }
  return out;
}

TEST(CustomRuleBudget, CostlySearchesStopInsideTheSearch) {
  struct Case {
    const char* pattern;
    std::string text;
  };
  const Case cases[] = {
      // Every start position scans to the end: quadratic inside one search.
      {"a(?![^b]*$)", std::string(2'000'000, 'a')},
      // Tens of thousands of backtracking steps at every start position.
      {"\\d{1,40}\\d{1,40}\\d{1,40}[a-z]", std::string(300'000, '7')},
      {kCostlyAtEachStart, std::string(300'000, 'a')},
  };
  for (const Case& c : cases) {
    Engine engine = engine_with_rules({c.pattern});
    EXPECT_TRUE(user_spans(engine, c.text).empty()) << c.pattern;
  }
}

TEST(CustomRuleBudget, KeepsTheMatchesFoundBeforeTheBudgetRanOut) {
  const std::string patterns[] = {std::string("编号\\d{3}|a(?![^b]*$)"),
                                  std::string("编号\\d{3}|") + kCostlyAtEachStart};
  const std::string text = "编号123，编号456。" + std::string(2'000'000, 'a') + "编号789";
  for (const std::string& pattern : patterns) {
    Engine engine = engine_with_rules({pattern});
    EXPECT_EQ(user_spans(engine, text), (std::vector<Span>{{0, 5, Kind::Custom, Source::User},
                                                           {6, 11, Kind::Custom, Source::User}}))
        << pattern;
  }
}

TEST(CustomRuleBudget, PassBudgetEndsTheLaterRules) {
  // Twenty rules that each use up their budget: after four budgets the
  // pass is over, and the last rule, cheap as it is, never runs.
  std::vector<std::string> patterns;
  for (int i = 1; i <= 20; ++i) {
    patterns.push_back("(?:a|a[^!]*+!){" + std::to_string(i) + ",30}(?:a|a[^!]*+!){1,30}\\d");
  }
  patterns.push_back("终点");
  Engine engine = engine_with_rules(patterns);
  const std::string text = std::string(100'000, 'a') + "终点";
  EXPECT_TRUE(user_spans(engine, text).empty());
}

}  // namespace
}  // namespace ostrel
