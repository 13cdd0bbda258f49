// Walks of users' patterns held to a deadline. While time lasts they find
// exactly what an unbounded walk finds; once it has passed they end soon,
// also in the middle of a single costly search, keeping what they found.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pattern/regex.h"

namespace ostrel {
namespace {

using Clock = std::chrono::steady_clock;
using Groups = std::vector<std::pair<std::size_t, std::size_t>>;

RegexOptions user_options() {
  RegexOptions options;
  options.limited = true;
  return options;
}

Regex compile_user(const std::string& pattern) {
  Result<Regex> re = Regex::compile(pattern, user_options());
  EXPECT_TRUE(re.ok()) << pattern;
  return re.ok() ? std::move(re).value() : Regex();
}

Groups groups_of(const Match& m) {
  Groups out;
  for (const Capture& c : m.groups) out.emplace_back(c.start, c.end);
  return out;
}

std::vector<Groups> unbounded_walk(const Regex& re, std::string_view text) {
  std::vector<Groups> out;
  re.for_each(text, [&](const Match& m) { out.push_back(groups_of(m)); });
  return out;
}

struct BoundedWalk {
  std::vector<Groups> matches;
  bool finished = false;
};

BoundedWalk bounded_walk(const Regex& re, std::string_view text, Clock::duration budget) {
  BoundedWalk walk;
  walk.finished = re.for_each_until(text, Clock::now() + budget,
                                    [&](const Match& m) { walk.matches.push_back(groups_of(m)); });
  return walk;
}

// Texts built from pieces that the patterns below care about: digits,
// letters, Han characters (three bytes each), separators, line breaks.
std::string random_text(std::mt19937& rng, std::size_t pieces) {
  static const char* const kPieces[] = {
      "a",    "b", "ab", "x",    "1",  "23",          "456789",  " ",
      "\n",   "-", "@",  ".com", "张", "三",          "编号",    "公司",
      "ＡＢ", "é", "A",  "Z9",   "aa", "bbb",         "project", "工号",
      "：",   "“", "”",  "年",   "月", "12345678901", "张三7号"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::string text;
  for (std::size_t i = 0; i < pieces; ++i) text += kPieces[pick(rng)];
  return text;
}

// Checks that a far deadline changes nothing: same matches, same groups,
// same order as the unbounded walk of the same pattern compiled like a
// built-in one, over many random texts.
void expect_same_as_unbounded(const std::string& pattern, const Regex& bounded) {
  const Regex oracle = must_compile(pattern);
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    // Up to about 7 KB: many windows, and texts that run well past the part
    // a quick look at a window sees.
    const std::string text = random_text(rng, 1 + round * round);
    const BoundedWalk walk = bounded_walk(bounded, text, std::chrono::hours(1));
    const std::vector<Groups> want = unbounded_walk(oracle, text);
    EXPECT_TRUE(walk.finished) << pattern;
    EXPECT_EQ(walk.matches, want) << pattern << " on " << text;
    // The plain walk of the bounded pattern (no deadline) agrees as well.
    EXPECT_EQ(unbounded_walk(bounded, text), want) << pattern << " on " << text;
  }
}

// A pattern too large to compile with a check before each item: an
// alternation of two thousand numbered names, plus `tail`.
std::string large_pattern(const std::string& tail) {
  std::string pattern = "(?:";
  for (int i = 0; i < 2000; ++i) {
    if (i > 0) pattern += '|';
    pattern += "张三" + std::to_string(i) + "号";
  }
  return pattern + ")|" + tail;
}

TEST(BoundedSearch, FindsWhatAnUnboundedSearchFinds) {
  constexpr SearchBounding kWindows = SearchBounding::Windows;
  struct Case {
    const char* pattern;
    SearchBounding bounding;
  };
  const Case cases[] = {
      // Rules as users write them.
      {"编号\\d{3}", kWindows},
      {"工号(\\d{4,8})", kWindows},
      {"(?i:project)\\s*[a-z]+", kWindows},
      {"[\\w.]+@\\w+\\.com", kWindows},
      {"(?<!\\d)\\d{2,3}(?!\\d)", kWindows},
      {"\\p{Han}{2}公司", kWindows},
      {"“([^”]{1,6})”", kWindows},
      {"\\d{1,2}月", kWindows},
      {"[A-Z]\\d|[ＡＢ]+", kWindows},
      // Look-arounds, anchors and boundaries that look past the match.
      {"a(?![^b]*$)", kWindows},
      {"(?<=a)b+", kWindows},
      {"\\bx\\w*", kWindows},
      {"^a|b$", kWindows},
      {"b\\K.", kWindows},
      // Groups that take part or not, back references, lazy repeats.
      {"(a)|(b)", kWindows},
      {"(a|b)\\1", kWindows},
      {"a+?b", kWindows},
      {"(?:ab)+|a", kWindows},
      // Empty matches: the walk's rule for resuming after them.
      {"x*", kWindows},
      {"(?=a)", kWindows},
      // Windows the quick look cannot decide: a look-ahead to the end of
      // the text, matches longer than the text it sees, many steps at one
      // start position.
      {"(?=[^#]*$)a", kWindows},
      {"[^#]{1500}", kWindows},
      {"\\d{1,9}\\d{1,9}\\d{1,9}[a-z]", kWindows},
      // A condition on an assertion: with the checks, run by the interpreter.
      {"(?(?=a)ab|b)", kWindows},
      // Verbs and \G see where each search starts: no windows.
      {"a(*COMMIT)b|x", SearchBounding::EveryItem},
      {"a(*SKIP)b|a", SearchBounding::EveryItem},
      {"\\Ga", SearchBounding::EveryItem},
  };
  for (const Case& c : cases) {
    const Regex re = compile_user(c.pattern);
    EXPECT_EQ(re.bounding(), c.bounding) << c.pattern;
    expect_same_as_unbounded(c.pattern, re);
  }
}

TEST(BoundedSearch, LargePatternSearchedInWindowsFindsTheSame) {
  const char* const kTails[] = {"a(?![^b]*$)", "(?<!\\d)\\d{2}(?!\\d)", "x*", "\\bab\\b"};
  for (const char* tail : kTails) {
    const std::string pattern = large_pattern(tail);
    const Regex re = compile_user(pattern);
    ASSERT_EQ(re.bounding(), SearchBounding::WindowsWithoutChecks) << tail;
    expect_same_as_unbounded(pattern, re);
  }
  // Windows would make \G and the verbs see other search starts; such a
  // pattern is only held to its deadline between matches.
  for (const char* tail : {"\\Ga", "a(*COMMIT)b|x"}) {
    const std::string pattern = large_pattern(tail);
    const Regex re = compile_user(pattern);
    EXPECT_EQ(re.bounding(), SearchBounding::BetweenMatches) << tail;
    expect_same_as_unbounded(pattern, re);
  }
}

// Each of these costs seconds to minutes without the deadline; the ctest
// timeout catches a walk that does not stop.
TEST(BoundedSearch, CostlyPatternsStopAtTheDeadline) {
  struct Case {
    std::string pattern;
    std::string text;
  };
  const Case cases[] = {
      // Every start position scans to the end of the text: quadratic in one
      // search call, with too few backtracking steps for the match limit.
      {"a(?![^b]*$)", std::string(1'000'000, 'a')},
      // Tens of thousands of steps at every start position.
      {"\\d{1,40}\\d{1,40}\\d{1,40}[a-z]", std::string(300'000, '7')},
      // Seconds at a single start position, still under the match limit:
      // each step scans the rest of the text.
      {"(?:a|a[^!]*+!){1,30}(?:a|a[^!]*+!){1,30}\\d", std::string(1'000'000, 'a')},
      // The same quadratic search in a pattern too large for the checks.
      {large_pattern("a(?![^b]*$)"), std::string(1'000'000, 'a')},
  };
  for (const Case& c : cases) {
    const Regex re = compile_user(c.pattern);
    const BoundedWalk walk = bounded_walk(re, c.text, std::chrono::milliseconds(50));
    EXPECT_FALSE(walk.finished) << c.pattern.substr(0, 60);
  }
}

TEST(BoundedSearch, KeepsTheMatchesFoundBeforeTheDeadline) {
  const std::string costly(1'000'000, 'a');
  const std::string text = "x1 x2 x3 " + costly + " x4";
  const std::string patterns[] = {"x\\d|a(?![^b]*$)", large_pattern("x\\d|a(?![^b]*$)")};
  for (const std::string& pattern : patterns) {
    const Regex re = compile_user(pattern);
    // The costly part never ends, so the deadline can be long enough that a
    // machine loaded by other tests still reaches the cheap early matches.
    const BoundedWalk walk = bounded_walk(re, text, std::chrono::seconds(3));
    EXPECT_FALSE(walk.finished);
    const std::vector<Groups> early = {{{0, 2}}, {{3, 5}}, {{6, 8}}};
    EXPECT_EQ(walk.matches, early) << pattern.substr(0, 60);
  }
}

TEST(BoundedSearch, DeadlineAlreadyPassedSearchesNothing) {
  const Regex user = compile_user("\\d");
  const Regex builtin = must_compile("\\d");
  for (const Regex* re : {&user, &builtin}) {
    int seen = 0;
    EXPECT_FALSE(re->for_each_until("1 2 3", Clock::now() - std::chrono::milliseconds(1),
                                    [&](const Match&) { ++seen; }));
    EXPECT_EQ(seen, 0);
  }
}

}  // namespace
}  // namespace ostrel
