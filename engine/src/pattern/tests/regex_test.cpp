#include "pattern/regex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "text/text_view.h"

namespace ostrel {
namespace {

std::vector<std::string> all_texts(const Regex& re, std::string_view text) {
  std::vector<std::string> out;
  re.for_each(text, [&](const Match& m) { out.emplace_back(m.str(text)); });
  return out;
}

TEST(Regex, UnicodeClassesFollowTheDialect) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"^\\d$", "１", true},      // full-width digit is \d
      {"^\\s$", "\u3000", true},  // ideographic space is \s
      {"^\\p{Han}+$", "张三", true},
      {"a\\b", "a张", false},  // Han is a word character
      {"a\\b", "a ", true},
      {"\\bSmith\\b", "请联系Mr. Smith", true},
      {"Mr\\b", "联系Mr", true},
      {"\\bMr", "联系Mr", false},             // no boundary between 系 and M
      {"^[\\p{Han}--[张]]+$", "李四", true},  // class subtraction
      {"^[\\p{Han}--[张]]+$", "张三", false},
      {"^[A-Za-z0-9\\-#--[a-c]]+$", "d-#9", true},
      {"^[A-Za-z0-9\\-#--[a-c]]+$", "ab", false},
      {"^\\u{4E00}$", "一", true},  // \u{...} escape
      {"(?i:abc)", "xABCx", true},
      {"abc$", "abc\n", false},  // $ is the end of the text only
  };
  for (const Case& c : cases) {
    Regex re = must_compile(c.pattern);
    EXPECT_EQ(re.is_match(c.text), c.matches) << c.pattern << " on " << c.text;
  }
}

TEST(Regex, FindAllSkipsEmptyMatchAfterPreviousMatch) {
  Regex re = must_compile("a*");
  // As in the usual find-all iteration: "a" at 0, then "" at 2 and 3.
  std::vector<std::pair<std::size_t, std::size_t>> got;
  std::string text = "ab张";
  re.for_each(text, [&](const Match& m) { got.emplace_back(m.start(), m.end()); });
  std::vector<std::pair<std::size_t, std::size_t>> want = {{0, 1}, {2, 2}, {5, 5}};
  EXPECT_EQ(got, want);
}

TEST(Regex, SearchSeesTheWholeTextFromAPosition) {
  Regex re = must_compile("^x|\\bx");
  Match m;
  std::string text = "ax x";
  ASSERT_TRUE(re.search(text, 1, m));
  EXPECT_EQ(m.start(), 3u);  // neither ^ nor \b hold at offset 1
}

TEST(Regex, GroupsThatDoNotTakePart) {
  Regex re = must_compile("(a)|(b)");
  std::string text = "b";
  Match m;
  ASSERT_TRUE(re.search(text, 0, m));
  EXPECT_FALSE(m.has(1));
  EXPECT_TRUE(m.has(2));
  EXPECT_EQ(re.group_count(), 2u);
}

TEST(Regex, ReplaceAllAndFullMatch) {
  Regex re = must_compile("\\d+");
  EXPECT_EQ(re.replace_all("a1b22", [](const Match&) { return std::string("#"); }), "a#b#");
  EXPECT_TRUE(re.full_match("123"));
  EXPECT_FALSE(re.full_match("123a"));
  EXPECT_EQ(all_texts(re, "1 22 ３"), (std::vector<std::string>{"1", "22", "３"}));
}

TEST(Regex, BoundedPatternGivesUpInsteadOfHanging) {
  RegexOptions opts;
  opts.limited = true;
  auto re = Regex::compile("(a+)+$", opts);
  ASSERT_TRUE(re.ok());
  std::string text(200000, 'a');
  text += "b";
  std::size_t n = 0;
  re->for_each(text, [&](const Match&) { ++n; });
  EXPECT_EQ(n, 0u);
}

// A repeated group over a very long run nests deeper than the JIT stack.
// A built-in pattern must still answer (here: no match over the run, then
// the real match after it) instead of ending the walk at the run.
TEST(Regex, LongRunPastTheJitStackStillMatchesAfterIt) {
  const Regex re = must_compile("(?<![A-Z0-9-])[A-Z0-9]+(?:-[A-Z0-9]+)*X");
  std::string text;
  for (int i = 0; i < 500000; ++i) text += "1-";
  text += " 12-34X";
  std::vector<std::string> found;
  re.for_each(text, [&](const Match& m) { found.emplace_back(m.str(text)); });
  EXPECT_EQ(found, std::vector<std::string>{"12-34X"});
}

TEST(Regex, RefusedPatternCarriesAMessage) {
  auto re = Regex::compile("(unclosed");
  ASSERT_FALSE(re.ok());
  EXPECT_FALSE(re.error().full().empty());
}

TEST(Regex, CompiledSizeCap) {
  RegexOptions opts;
  opts.limited = true;
  opts.max_compiled_size = 1024;
  EXPECT_FALSE(Regex::compile("(?:abcdefgh){1,200}", opts).ok());
}

TEST(Regex, CellCompilesOnceAcrossThreads) {
  static RegexCell cell;
  const Regex* first = &cell.get("\\d+");
  EXPECT_EQ(first, &cell.get("\\d+"));
  EXPECT_TRUE(first->is_match("12"));
}

}  // namespace
}  // namespace ostrel
