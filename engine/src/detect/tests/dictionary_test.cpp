/*
 * Tests for the user dictionary and the span filter. parse_user_dictionary turns text into
 * entries, one per line. find_dict_matches builds the matcher when it needs it and reports
 * character positions. add_dict_entry drops that matcher so the next match rebuilds it.
 * filter_kinds_and_whitelist removes spans whose kind is disabled, or that lie inside a whitelist
 * range, but keeps every User-sourced span.
 */
#include "detect/dictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/engine.h"
#include "detect/tests/span_print.h"
#include "text/text_view.h"

namespace ostrel {
namespace {

// One dictionary line, with the term and kind its single entry must parse to.
struct EntryCase {
  const char* line;
  const char* term;
  Kind kind;
};

TEST(UserDictionary, ParsesOneEntryPerLine) {
  const EntryCase cases[] = {
      {"张三,人名", "张三", Kind::Person},
      {"张三\t人名", "张三", Kind::Person},
      {"张三，人名", "张三", Kind::Person},
      {"总监,职务", "总监", Kind::Position},
      {" 张三 , 人名 ", "张三", Kind::Person},  // both sides trimmed
      {"星河计划,不存在的标签", "星河计划", Kind::Custom},
      {"星河计划,", "星河计划", Kind::Custom},          // empty label
      {"星河计划", "星河计划", Kind::Custom},           // no separator
      {"张三\t人名\t备注,机构", "张三", Kind::Person},  // only the first label counts
      {"张三 人名", "张三 人名", Kind::Custom},         // a space does not separate
      {"张三,人名\r", "张三", Kind::Person},            // Windows line end
  };
  // Each line must give exactly one entry; a missing or unknown label falls back to Kind::Custom.
  for (const EntryCase& c : cases) {
    UserDictionary d = parse_user_dictionary(c.line);
    ASSERT_EQ(d.entries.size(), 1u) << c.line;
    EXPECT_EQ(d.entries[0].term, c.term) << c.line;
    EXPECT_EQ(d.entries[0].kind, c.kind) << c.line;
  }
}

TEST(UserDictionary, SkipsBlankTermsAndKeepsDuplicates) {
  // Blank lines and the entries with empty terms (",人名", "\t机构") are skipped, leaving 张三/Person,
  // 张三/Org and 李四/Custom; the trailing "\r" is stripped.
  UserDictionary d = parse_user_dictionary("\n   \n,人名\n\t机构\n张三,人名\r\n\n张三,机构\n李四");
  ASSERT_EQ(d.entries.size(), 3u);
  EXPECT_EQ(d.entries[0].term, "张三");
  EXPECT_EQ(d.entries[1].kind, Kind::Org);
  EXPECT_EQ(d.entries[2].term, "李四");  // a last line without "\n" counts
  EXPECT_TRUE(parse_user_dictionary("").entries.empty());
}

// The dictionary is taken by non-const reference because matching may build and store its matcher.
std::vector<Span> matches(UserDictionary& d, const std::string& text) {
  return find_dict_matches(d, build_text_view(text));
}

TEST(UserDictionary, FindsLeftmostLongestExactMatches) {
  UserDictionary d = parse_user_dictionary("ab\nabc\nXY,人名");
  // In "abcd" both ab and abc start at 0 and the longer one wins, giving [0,3); in "甲xy乙XY" the
  // lowercase xy is not matched, so only XY at characters 4 to 6 is found.
  EXPECT_EQ(matches(d, "abcd"), (std::vector<Span>{{0, 3, Kind::Custom, Source::User}}));
  // Case matters; character positions, not bytes, come back.
  EXPECT_EQ(matches(d, "甲xy乙XY"), (std::vector<Span>{{4, 6, Kind::Person, Source::User}}));

  // The earlier of two equal terms decides the kind.
  UserDictionary dup = parse_user_dictionary("张三,人名\n张三,机构");
  // Both 张三 take Person from the first entry; 和 sits at position 2, so the second match is [3,5).
  EXPECT_EQ(matches(dup, "张三和张三"), (std::vector<Span>{{0, 2, Kind::Person, Source::User},
                                                           {3, 5, Kind::Person, Source::User}}));
}

TEST(UserDictionary, AddingAnEntryRebuildsTheMatcher) {
  UserDictionary d = parse_user_dictionary("甲乙");
  EXPECT_EQ(matches(d, "甲乙丙").size(), 1u);
  // The earlier match built and stored the matcher.
  ASSERT_TRUE(d.matcher.has_value());
  add_dict_entry(d, "  ", Kind::Person);  // blank: nothing changes
  EXPECT_EQ(d.entries.size(), 1u);
  add_dict_entry(d, " 甲乙丙 ", Kind::Person);
  // A real addition resets the matcher, so the next call rebuilds it and finds the trimmed, longer
  // term.
  EXPECT_FALSE(d.matcher.has_value());
  EXPECT_EQ(matches(d, "甲乙丙"), (std::vector<Span>{{0, 3, Kind::Person, Source::User}}));
}

TEST(UserDictionary, BrokenBytesInATermNeverSplitACharacter) {
  // "\xE5" is the first byte of 张 (E5 BC A0) on its own.
  UserDictionary d = parse_user_dictionary("\xE5");
  // A lone lead byte as a term must never yield an empty or inverted span.
  for (const Span& s : matches(d, "张三")) EXPECT_LT(s.start, s.end);
}

TEST(KindAndWhitelistFilter, DropsDisabledKindsButNeverUserSpans) {
  Engine engine = new_engine();
  engine.disabled_kinds = {Kind::Org};
  const TextView view = build_text_view("华星公司和张三");
  // With Org disabled, the Rule and Ner Org spans go; the User Org span and the Person span stay.
  std::vector<Span> spans = {{0, 4, Kind::Org, Source::Rule},
                             {0, 4, Kind::Org, Source::User},
                             {5, 7, Kind::Person, Source::Rule},
                             {0, 4, Kind::Org, Source::Ner}};
  filter_kinds_and_whitelist(engine, spans, view);
  EXPECT_EQ(spans, (std::vector<Span>{{0, 4, Kind::Org, Source::User},
                                      {5, 7, Kind::Person, Source::Rule}}));
}

TEST(KindAndWhitelistFilter, RemovesOnlySpansInsideAWhitelistRange) {
  Engine engine = new_engine();
  engine.disabled_kinds.clear();
  // Whitespace is trimmed and blank lines are dropped, leaving one term.
  set_whitelist(engine, "  北京华星科技有限公司 \r\n\n");
  ASSERT_EQ(engine.whitelist, (std::vector<std::string>{"北京华星科技有限公司"}));
  //                                  0 1 2 3 4 5 6 7 8 9 10 11
  const TextView view = build_text_view("北京华星科技有限公司总部");
  // The whitelist range here is [0,10); a span goes only if it lies wholly inside it.
  std::vector<Span> spans = {{0, 10, Kind::Org, Source::Rule},    // exactly the term: goes
                             {0, 2, Kind::Region, Source::Rule},  // inside: goes
                             {0, 12, Kind::Org, Source::Rule},    // extends beyond: stays
                             {2, 10, Kind::Org, Source::User}};   // User: stays
  filter_kinds_and_whitelist(engine, spans, view);
  EXPECT_EQ(spans, (std::vector<Span>{{0, 12, Kind::Org, Source::Rule},
                                      {2, 10, Kind::Org, Source::User}}));

  // Whitelist matches do not overlap: in "abc" only "ab" is a range.
  set_whitelist(engine, "ab\nbc");
  const TextView abc = build_text_view("abc");
  std::vector<Span> parts = {{0, 2, Kind::Custom, Source::Rule},
                             {1, 3, Kind::Custom, Source::Rule}};
  filter_kinds_and_whitelist(engine, parts, abc);
  EXPECT_EQ(parts, (std::vector<Span>{{1, 3, Kind::Custom, Source::Rule}}));

  // A whitelist of only blanks clears both the terms and the matcher.
  set_whitelist(engine, " \n ");
  EXPECT_TRUE(engine.whitelist.empty());
  EXPECT_FALSE(engine.whitelist_matcher.has_value());
}

}  // namespace
}  // namespace ostrel
