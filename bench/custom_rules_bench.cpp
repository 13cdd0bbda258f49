// Users' custom rules under their time budget. A hostile rule has to stop at
// its budget of one second (wall time a little over 1,000 ms, where it used
// to run for minutes); ordinary rules should search about as fast as with
// the deadline looked at only between matches, and as the same patterns
// compiled like built-in ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "detect/custom_rules.h"
#include "detect/engine.h"
#include "pattern/regex.h"

namespace ostrel {
namespace {

using Clock = std::chrono::steady_clock;

Clock::duration rule_budget() {
  return new_engine().custom_rule_time_limit;
}

struct Hostile {
  const char* pattern;
  std::string text;
};

const Hostile& hostile_case(int64_t i) {
  static const Hostile cases[] = {
      // Every start position scans to the end of the text.
      {"a(?![^b]*$)", std::string(1'000'000, 'a')},
      // Tens of thousands of backtracking steps at every start position.
      {"\\d{1,40}\\d{1,40}\\d{1,40}[a-z]", std::string(300'000, '7')},
      // Seconds at one start position, under the match limit.
      {"(?:a|a[^!]*+!){1,30}(?:a|a[^!]*+!){1,30}\\d", std::string(1'000'000, 'a')},
  };
  return cases[i];
}

void BM_HostileRuleStopsAtItsBudget(benchmark::State& state) {
  const Hostile& c = hostile_case(state.range(0));
  const Regex re = compile_custom_rule(c.pattern).value();
  const Clock::duration budget = rule_budget();
  double worst_past_budget_ms = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    std::size_t found = 0;
    re.for_each_until(c.text, start + budget, [&](const Match&) { ++found; });
    benchmark::DoNotOptimize(found);
    const double past =
        std::chrono::duration<double, std::milli>(Clock::now() - start - budget).count();
    worst_past_budget_ms = std::max(worst_past_budget_ms, past);
  }
  state.SetLabel(c.pattern);
  state.counters["past_budget_ms"] = worst_past_budget_ms;
}
BENCHMARK(BM_HostileRuleStopsAtItsBudget)
    ->DenseRange(0, 2)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

const std::vector<std::string>& ordinary_rules() {
  static const std::vector<std::string> rules = {
      "合同编号[:：]\\s*([A-Z0-9-]{6,20})",
      "(?i:project)\\s+[A-Z][a-z]+",
      "工号\\d{6}",
      "\\p{Han}{2}事业部",
      "CQ-(\\d{4,8})",
      "(?<!\\d)1[3-9]\\d{9}(?!\\d)",
      "\\b[A-Z]{2}\\d{6}\\b",
      "[\\w.]+@[\\w-]+\\.(?:com|cn)",
      "[\\p{Han}]{2,4}(?:公司|集团)",
      "(?<!\\d)\\d{6}(?!\\d)",
      "项目[“\"]([^”\"]{2,12})[”\"]",
      "\\d{4}年\\d{1,2}月",
  };
  return rules;
}

std::string ordinary_text(std::size_t bytes) {
  static const char* const kPieces[] = {
      "合同编号：HT-203948，",
      "工号204817。",
      "\n",
      "联系人张三丰，电话13812345678；",
      " CQ-20931 ",
      "项目“星河计划”于2023年5月启动，",
      "邮件 li.si@example.com ",
      "北京星河科技公司与上海某集团签约。",
      "这是一段普通的中文句子，包含 abc 和 123。",
      "The project Apollo started on time. ",
      "编号AB123456已作废；",
  };
  std::string text;
  uint64_t state = 42;
  while (text.size() < bytes) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    text += kPieces[(state >> 33) % std::size(kPieces)];
  }
  return text;
}

enum class Walk { WithDeadline, DeadlineBetweenMatches, BuiltInStyle };

// WithDeadline: the rules as the detection pass runs them. DeadlineBetweenMatches:
// the same compiled rules walked as the pass used to, reading the clock
// after each match. BuiltInStyle: the patterns compiled like built-in ones,
// walked without a deadline.
void BM_OrdinaryRules(benchmark::State& state) {
  const auto walk = static_cast<Walk>(state.range(0));
  std::vector<Regex> rules;
  for (const std::string& p : ordinary_rules()) {
    rules.push_back(walk == Walk::BuiltInStyle ? must_compile(p) : compile_custom_rule(p).value());
  }
  const std::string text = ordinary_text(std::size_t{1} << 20);
  const Clock::duration budget = rule_budget();
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const Regex& re : rules) {
      const Clock::time_point end = Clock::now() + budget;
      switch (walk) {
        case Walk::WithDeadline:
          re.for_each_until(text, end, [&](const Match&) { ++found; });
          break;
        case Walk::DeadlineBetweenMatches:
          re.for_each(text, [&](const Match&) {
            ++found;
            return Clock::now() < end;
          });
          break;
        case Walk::BuiltInStyle:
          re.for_each(text, [&](const Match&) { ++found; });
          break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  static const char* const kLabels[] = {"deadline inside searches", "deadline between matches",
                                        "built-in style, no deadline"};
  state.SetLabel(kLabels[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["rules"] = static_cast<double>(rules.size());
  state.counters["matches"] = static_cast<double>(found);
}
BENCHMARK(BM_OrdinaryRules)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel
