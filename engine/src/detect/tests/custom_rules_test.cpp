/*
 * Tests for compiling users' custom rules, trying them on a sample, installing them on an engine,
 * migrating known kinds and applying a whole engine configuration. Refusals are checked by their
 * plain message text: fixed Chinese messages for rules that can match empty or overly broad text,
 * and a "写法有误：" prefix for patterns the compiler rejects. The configuration tests check that
 * apply_engine_config replaces each per-user field, and that it skips work only when both the
 * configuration and the engine are unchanged.
 */
#include "detect/custom_rules.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "detect/engine.h"

namespace ostrel {
namespace {

// Both messages are compared for exact equality, so their wording must match what
// compile_custom_rule returns.
constexpr const char* kEmpty = "这条规则能匹配空内容，请写得具体一些";
constexpr const char* kBroad = "这条规则太宽泛，会把大段普通文字也替换掉";

TEST(CompileCustomRule, RefusesInOrderWithTheUsersMessages) {
  struct Case {
    std::string pattern;
    const char* message;  // nullptr: accepted
  };
  // The three long literals bracket the breadth limit: at 14 characters the literal is accepted,
  // and the same text plus a space (15) is refused as too broad. The four kEmpty cases can all
  // match nothing, "(?:)|x" through its empty alternative.
  const Case cases[] = {
      {"星河计划", nullptr},
      {"\\p{Han}+", nullptr},                     // first match in the sample: 11 characters
      {"这是一段普通的中文句子，包", nullptr},    // 13 characters
      {"这是一段普通的中文句子，包含", nullptr},  // 14: still accepted
      {"这是一段普通的中文句子，包含 ", kBroad},  // 15
      {".+", kBroad},
      {"", kEmpty},
      {"a?", kEmpty},
      {"[0-9]*", kEmpty},
      {"(?:)|x", kEmpty},
      {"(", nullptr},  // refused below with the compiler's text
  };
  for (const Case& c : cases) {
    Result<Regex> r = compile_custom_rule(c.pattern);
    // "(" is checked apart because its expected message is built from the compiler's own error for
    // the same options, not from a fixed string.
    if (c.pattern == "(") {
      ASSERT_FALSE(r.ok());
      // The compiler's own text, after the fixed prefix.
      Result<Regex> raw = Regex::compile("(", custom_rule_options());
      ASSERT_FALSE(raw.ok());
      EXPECT_EQ(r.error().plain(), "写法有误：" + raw.error().full());
      continue;
    }
    if (c.message == nullptr) {
      EXPECT_TRUE(r.ok()) << c.pattern << ": " << r.error().plain();
    } else {
      ASSERT_FALSE(r.ok()) << c.pattern;
      EXPECT_EQ(r.error().plain(), c.message) << c.pattern;
    }
  }
}

// The usual slips are named in Chinese, with where they are.
TEST(CompileCustomRule, CommonMistakesAreSaidInChinese) {
  // Positions are character offsets: "(ab" reports 3, just past its end, where the ")" is missing;
  // "ab)" reports 2, the stray bracket itself.
  const std::pair<const char*, const char*> cases[] = {
      {"(ab", "写法有误：缺少右括号 )（位置 3）"},
      {"ab)", "写法有误：多了一个右括号 )（位置 2）"},
      {"[ab", "写法有误：缺少右方括号 ]（位置 3）"},
      {"x{3,1}", "写法有误：{} 里的次数前大后小（位置 5）"},
      {"*ab", "写法有误：*、+、? 或 {} 前面没有可以重复的内容（位置 0）"},
      {"[z-a]", "写法有误：方括号里的范围前大后小（位置 3）"},
  };
  for (const auto& [pattern, message] : cases) {
    Result<Regex> r = compile_custom_rule(pattern);
    ASSERT_FALSE(r.ok()) << pattern;
    EXPECT_EQ(r.error().plain(), message) << pattern;
  }
}

// Whatever the compiler refuses, the page's user reads Chinese: no text of
// the compiler's own (which is English) reaches the message.
TEST(CompileCustomRule, NoRefusalCarriesTheCompilersEnglish) {
  // Each pattern aims at a different refusal, such as compiled size, nesting depth, an unknown
  // property or class, a duplicate group name, an unknown flag, a huge count or a trailing
  // backslash.
  const std::string patterns[] = {
      "(?:abcdefgh){1000}(?:ijklmnop){1000}(?:qrst){65535}",
      std::string(300, '(') + "a" + std::string(300, ')'),
      "\\p{Nonsense}",
      "(?<n>a)(?<n>b)",
      "(?z)",
      "a{99999999}",
      "\\",
      "[[:nonsense:]]",
  };
  for (const std::string& pattern : patterns) {
    Result<Regex> r = compile_custom_rule(pattern);
    ASSERT_FALSE(r.ok()) << pattern;
    const std::string& message = r.error().plain();
    EXPECT_TRUE(message.starts_with("写法有误：")) << message;
    // Chinese characters are multi-byte UTF-8 sequences with every byte at 0x80 or above, which
    // isalpha does not count as letters in the default locale, so only ASCII letters fail here.
    for (char c : message) {
      EXPECT_FALSE(std::isalpha(static_cast<unsigned char>(c))) << pattern << ": " << message;
    }
  }
}

TEST(CompileCustomRule, RefusesPatternsOverTheSizeCap) {
  // Far beyond 1 MiB once compiled.
  Result<Regex> r = compile_custom_rule("(?:abcdefgh){1000}(?:ijklmnop){1000}(?:qrst){65535}");
  ASSERT_FALSE(r.ok());
  // rfind with position 0 only tries a match at the start, so this is a starts-with test.
  EXPECT_EQ(r.error().plain().rfind("写法有误：", 0), 0u);
}

TEST(CompileCustomRule, FormatLikeTextInAPatternIsNotInterpreted) {
  // The trailing "(" makes this refused, yet "%s%n" and "{}" end up only as text in the message;
  // without it the pattern compiles.
  Result<Regex> r = compile_custom_rule("%s%n{}(");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().plain().rfind("写法有误：", 0), 0u);
  EXPECT_TRUE(compile_custom_rule("%s%n{}").ok());
}

TEST(TestCustomRule, ListsGroupOneOrTheWholeMatch) {
  // Group 1 is listed when the match has it, else the whole match: "编号12" gives "12", while "备案号"
  // gives itself.
  auto r = test_custom_rule("编号(\\d+)|备案号", "编号12，备案号，编号7");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), (std::vector<std::string>{"12", "备案号", "7"}));

  std::string sample;
  // The sample holds 60 matches but the list stops at 50; numbering starts at 0, so the last is
  // "49".
  for (int i = 0; i < 60; ++i) sample += "甲" + std::to_string(i) + "，";
  auto capped = test_custom_rule("甲(\\d+)", sample);
  ASSERT_TRUE(capped.ok());
  ASSERT_EQ(capped.value().size(), 50u);
  EXPECT_EQ(capped.value().back(), "49");

  auto none = test_custom_rule("星河", "没有");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().empty());

  // ".*" can match empty, so trying it is refused with the same message as compiling it.
  auto refused = test_custom_rule(".*", "abc");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().plain(), kEmpty);
}

TEST(TestCustomRule, CatastrophicBacktrackingGivesUp) {
  // Exponential for a backtracking matcher; the match limit stops it.
  std::string sample(5000, 'a');
  sample += '!';
  // The '!' makes "(a+)+$" fail at every start; giving up is reported as ok with no matches, not
  // as an error.
  auto r = test_custom_rule("(a+)+$", sample);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().empty());
  auto nested = test_custom_rule("(?:(?:a|aa)+)+b", sample);
  ASSERT_TRUE(nested.ok());
  EXPECT_TRUE(nested.value().empty());
}

TEST(SetCustomRules, SkipsBlanksAndReportsRefusalsByIndex) {
  Engine engine = new_engine();
  // The blank rule is skipped without a report, yet refusal indices still count it, so "x*" is
  // reported at 3.
  auto refused = set_custom_rules(
      engine,
      {{"  ", Kind::Person}, {"(", Kind::Org}, {"星河计划", Kind::Project}, {"x*", Kind::Custom}});
  ASSERT_EQ(engine.compiled_rules.size(), 1u);
  EXPECT_EQ(engine.compiled_rules[0].kind, Kind::Project);
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].first, 1u);
  EXPECT_EQ(refused[1], (std::pair<std::size_t, std::string>{3, kEmpty}));

  // An empty list removes the rules compiled before.
  set_custom_rules(engine, {});
  EXPECT_TRUE(engine.compiled_rules.empty());
}

TEST(MigrateKnownKinds, DisablesRegionOnce) {
  std::vector<Kind> disabled = {Kind::Org};
  std::vector<Kind> known;
  // Region is not yet known, so it is appended to the disabled kinds and recorded as known; the
  // call reports true.
  EXPECT_TRUE(migrate_known_kinds(disabled, known));
  EXPECT_EQ(known, std::vector<Kind>{Kind::Region});
  EXPECT_EQ(disabled, (std::vector<Kind>{Kind::Org, Kind::Region}));

  // The user has since enabled Region again: that choice stands.
  disabled = {};
  // Region is known already, so re-enabling it stands and the call reports false.
  EXPECT_FALSE(migrate_known_kinds(disabled, known));
  EXPECT_TRUE(disabled.empty());

  std::vector<Kind> already = {Kind::Region};
  std::vector<Kind> none;
  // Region is already disabled; no duplicate is added, and the call still reports true.
  EXPECT_TRUE(migrate_known_kinds(already, none));
  EXPECT_EQ(already, std::vector<Kind>{Kind::Region});
}

TEST(ApplyEngineConfig, ReplacesEveryPerUserField) {
  Engine engine = new_engine();
  EXPECT_EQ(engine.disabled_kinds, std::vector<Kind>{Kind::Region});
  EXPECT_TRUE(engine.org_finder_on && engine.org_list_on);

  EngineConfig first;
  first.disabled_kinds = {Kind::Phone};
  first.whitelist_text = "甲\n乙";
  first.custom_rules = {{"星河", Kind::Project}, {"(", Kind::Org}};
  first.dictionary_text = "张三,人名";
  apply_engine_config(engine, first);
  // The configuration's known_kinds is empty, so migration appends Region after the configured
  // Phone.
  EXPECT_EQ(engine.disabled_kinds, (std::vector<Kind>{Kind::Phone, Kind::Region}));
  EXPECT_EQ(engine.whitelist.size(), 2u);
  EXPECT_EQ(engine.compiled_rules.size(), 1u);
  EXPECT_EQ(engine.dictionary.entries.size(), 1u);
  EXPECT_EQ(first.known_kinds.size(), 0u);  // the settings themselves stay

  EngineConfig second;
  second.known_kinds = {Kind::Region};
  apply_engine_config(engine, second);
  // With Region already known, nothing is disabled; each other field is emptied because this
  // configuration leaves it empty.
  EXPECT_TRUE(engine.disabled_kinds.empty());
  EXPECT_TRUE(engine.whitelist.empty());
  EXPECT_FALSE(engine.whitelist_matcher.has_value());
  EXPECT_TRUE(engine.compiled_rules.empty());
  EXPECT_TRUE(engine.dictionary.entries.empty());
}

// An equal configuration is not applied again, but one changed in any field,
// or an engine changed behind the configuration's back, is.
TEST(ApplyEngineConfig, SkipsOnlyAnEqualConfigurationOnAnUntouchedEngine) {
  Engine engine = new_engine();
  EngineConfig config;
  config.whitelist_text = "甲";
  config.custom_rules = {{"星河", Kind::Project}};
  config.dictionary_text = "张三,人名";
  apply_engine_config(engine, config);
  // The address shows whether the second apply rebuilt the rules.
  const Regex* compiled = &engine.compiled_rules.at(0).compiled;
  apply_engine_config(engine, config);
  EXPECT_EQ(&engine.compiled_rules.at(0).compiled, compiled);  // not compiled again

  // Changing the whitelist directly makes the same configuration apply again, restoring "甲".
  set_whitelist(engine, "乙\n丙");
  apply_engine_config(engine, config);
  EXPECT_EQ(engine.whitelist, std::vector<std::string>{"甲"});

  engine.disabled_kinds.clear();
  apply_engine_config(engine, config);
  EXPECT_EQ(engine.disabled_kinds, std::vector<Kind>{Kind::Region});

  EngineConfig changed = config;
  changed.dictionary_text = "李四,人名\n王五,人名";
  apply_engine_config(engine, changed);
  EXPECT_EQ(engine.dictionary.entries.size(), 2u);
  changed.custom_rules.clear();
  apply_engine_config(engine, changed);
  EXPECT_TRUE(engine.compiled_rules.empty());
}

}  // namespace
}  // namespace ostrel
