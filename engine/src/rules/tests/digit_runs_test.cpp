#include "rules/digit_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "core/kinds.h"
#include "pattern/regex.h"
#include "rules/rule_context.h"
#include "rules/tests/candidate_strings.h"
#include "rules/word_lists.h"
#include "text/text_view.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

using testing::BlockCase;
using testing::candidates_of;

void expect_cases(const std::vector<BlockCase>& cases) {
  for (const BlockCase& c : cases) {
    EXPECT_EQ(candidates_of(detect_digit_runs, c.text), c.expected) << c.text;
  }
}

TEST(DigitRuns, MobileNumbers) {
  expect_cases({
      {"电话13812345678", {"Phone 2 13 13812345678"}},
      {"手机138 1234 5678", {"Phone 2 15 138 1234 5678"}},
      {"手机138-1234-5678", {"Phone 2 15 138-1234-5678"}},
      {"电话+86 138 1234 5678", {"Phone 2 19 +86 138 1234 5678"}},
      {"电话8613812345678", {"Phone 2 15 8613812345678"}},
      {"x13812345678", {"Phone 1 12 13812345678"}},  // a lower-case letter is allowed
      {"A13812345678", {}},                          // an upper-case one is not
      {"a11010519491231002X", {}},  // after a lower-case letter only mobiles survive
      // The run after the single digit 1 touches it and is skipped whole.
      {"号1+8613812345678", {}},
      {"12813812345678", {}},
  });
}

TEST(DigitRuns, LandlinesAndTheirContext) {
  expect_cases({
      {"总机+86 21 1234 5678", {"Landline 2 18 +86 21 1234 5678"}},
      // 10 as area code reads as the start of a mobile number; no piece group
      // has a kind without a context word.
      {"总机+86 10 1234 5678", {}},
      {"电话010-12345678", {"Landline 2 14 010-12345678"}},
      {"01012345678", {}},
      {"传真01012345678", {"Landline 2 13 01012345678"}},
      {"电话12345678", {"Landline 2 10 12345678"}},
      {"电话：1234 5678", {"Landline 3 12 1234 5678"}},
      {"12345678", {}},
      {"分机 1234567", {"Landline 3 10 1234567"}},
      {"电话1381234567", {"Phone 2 12 1381234567"}},  // ten digits need a mobile word
      {"编号1381234567", {}},
  });
}

TEST(DigitRuns, IdentityAndCardNumbers) {
  expect_cases({
      {"身份证号：11010519491231002X", {"IdNumber 5 23 11010519491231002X"}},
      {"11010519491231002x", {"IdNumber 0 18 11010519491231002x"}},
      // Wrong check character: an identity number only after an identity word.
      {"110105194912310021", {}},
      {"证件号110105194912310021", {"IdNumber 3 21 110105194912310021"}},
      {"身份证号 110105 123456 789", {"IdNumber 5 22 110105 123456 789"}},
      {"4111111111111111", {"BankCard 0 16 4111111111111111"}},  // Luhn
      {"6222021234567890", {"BankCard 0 16 6222021234567890"}},  // 62, Luhn fails
      {"1234567812345678", {}},
      {"卡1234567812345678", {"BankCard 1 17 1234567812345678"}},
      {"12345678901234567890", {}},
      {"账号：12345678901234567890", {"BankCard 3 23 12345678901234567890"}},
      {"A/C 1234567890123", {"BankCard 4 17 1234567890123"}},
  });
}

TEST(DigitRuns, SplitTakesTheLongestGroupsWithAKind) {
  expect_cases({
      {"电话 010 1234 5678 13812345678",
       {"Landline 3 16 010 1234 5678", "Phone 17 28 13812345678"}},
      {"13812345678 13912345678", {"Phone 0 11 13812345678", "Phone 12 23 13912345678"}},
  });
}

TEST(DigitRuns, NumberBeforeAnExtensionIsStillFound) {
  expect_cases({
      {"电话010-12345678x123", {"Landline 2 14 010-12345678"}},
      {"电话010-12345678X9", {"Landline 2 14 010-12345678"}},
      {"电话13812345678x1", {"Phone 2 13 13812345678"}},
  });
}

// The digits of a decimal fraction and of an ISBN are no phone, card or
// identity number.
TEST(DigitRuns, FractionsAndIsbnsAreNone) {
  expect_cases({
      {"2355/2048 = 1.14990234375", {}},
      {"0.6228480001234567890", {}},
      {"3.14 13812345678", {"Phone 5 16 13812345678"}},  // a space parts them
      {"第3.13812345678", {}},
      {"v.13812345678", {"Phone 2 13 13812345678"}},  // no digit before the point
      {"ISBN 0-201-36299-6", {}},
      {"isbn：7-302-12345-0", {}},
      {"ISBN-13: 978-0-201-36299-2", {}},
      {"ISBN 978 7 302 12345 6", {}},
      {"XISBN 0-201-36299-7", {"Landline 6 19 0-201-36299-7"}},  // a longer word
      {"1990, ISBN\n       0-8218-2997-1.", {}},
      // Printed without its label: the groups of an ISBN and its check.
      {"by Larry Wall 0-596-00027-8 [3rd edition]", {}},
      {"978-7-302-12345-3", {}},
      {"电话 0-596-00027-9", {"Landline 3 16 0-596-00027-9"}},  // a wrong check
      {"电话 0596-000-278", {"Landline 3 15 0596-000-278"}},    // not in its groups
      {"ISBN 0-201-36299-6 电话 010-12345678", {"Landline 22 34 010-12345678"}},
  });
}

// Numbers that count up in small steps are an axis or a list of sizes,
// whatever their digits joined would pass; a card in groups is still one.
TEST(DigitRuns, CountingSequencesAreNone) {
  expect_cases({
      {"3 4 5 6 7 8 9 10 20 30 40 100", {}},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14", {}},
      {"卡号 6222 0212 3456 7890", {"BankCard 3 22 6222 0212 3456 7890"}},
      {"账号 100 200 300 400 500 600 700", {}},
      {"电话 138 1234 5678", {"Phone 3 16 138 1234 5678"}},
  });
}

// Groups joined by tabs read like groups joined by spaces, but only a whole
// chain that is a landline, or a mobile number after a mobile word: rows of
// number cells are joined by tabs too.
TEST(DigitRuns, TabJoinedGroups) {
  expect_cases({
      {"010\t6278\t5001", {"Landline 0 13 010\t6278\t5001"}},
      {"电话\t0755\t12345678", {"Landline 3 16 0755\t12345678"}},
      {"手机\t138\t1234\t5678", {"Phone 3 16 138\t1234\t5678"}},
      {"138\t1234\t5678", {}},
      {"合计\t150\t2000\t3000", {}},
      {"1\t150\t2000\t3000", {}},   // its later groups are not tried alone
      {"001\t002\t0003", {}},       // zero-padded numbers
      {"010\t6278\t5001\t12", {}},  // a fourth group of two digits
      {"010\t6278\t5001.5", {}},    // a decimal number goes on
      {"010\t6278\t5001 是电话", {"Landline 0 13 010\t6278\t5001"}},
      {"010 6278 5001", {"Landline 0 13 010 6278 5001"}},
      {"010\t\t6278\t5001", {}},  // two tabs part cells
  });
}

// A long line of spaced groups is split without trying every group range;
// the answer is the same as for a short line.
TEST(DigitRuns, LongSpacedLinesKeepTheirFindings) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "1111 ";
  text += "13812345678";
  std::vector<std::string> found = candidates_of(detect_digit_runs, text);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], "Phone 15000 15011 13812345678");
}

TEST(DigitRuns, ClassifierRows) {
  struct Case {
    std::u32string_view chars;
    std::size_t start;
    std::string_view digits;
    bool separators;
    uint8_t kind;
  };
  auto k = [](Kind kind) { return static_cast<uint8_t>(kind); };
  const Case cases[] = {
      {U"8613812345678", 0, "8613812345678", false, k(Kind::Phone)},
      {U"+86 21 1234 5678", 0, "862112345678", true, k(Kind::Landline)},
      {U"86 21 1234 5678", 0, "862112345678", true, kNoKind},  // needs the "+"
      {U"+8621 12345678", 0, "862112345678", false, kNoKind},  // needs a separator
      {U"", 0, "", false, kNoKind},
      {U"A", 1, "13812345678", false, kNoKind},
      {U"a", 1, "13812345678", false, k(Kind::Phone)},
      {U"a", 1, "110105197404044996", false, kNoKind},
      {U"身份证", 3, "110105194912310", false, k(Kind::IdNumber)},
      {U"电话", 2, "055112345678", false, k(Kind::Landline)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_digit_run(c.chars, c.start, c.digits, c.separators), c.kind) << c.digits;
  }
}

TEST(ContextBefore, WindowOfTwelveNonSpaceCharacters) {
  auto found = [](std::u32string_view prefix) {
    return has_context_before(prefix, prefix.size(), ID_CONTEXT_18);
  };
  EXPECT_TRUE(found(U"身份证一二三四五六七八九"));            // keyword ends 9 characters back
  EXPECT_FALSE(found(U"身份证一二三四五六七八九十"));         // 10: 身 falls out of the 12
  EXPECT_TRUE(found(U"身份证 一 二 三 四 五 六 七 八 九 "));  // spaces are not counted …
  EXPECT_FALSE(found(U"身份证   一二三四五六七八九            "));  // … but use up the 24
  EXPECT_TRUE(found(U"身份证"));
  EXPECT_FALSE(found(U"身份"));
  EXPECT_FALSE(found(U""));
  EXPECT_TRUE(has_context_before(U"证件号码", 3, {U"证件号"}));
  EXPECT_FALSE(has_context_before(U"证件号码", 2, {U"证件号"}));  // only before pos
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// The hand scan against the pattern it stands for, on random strings of the
// characters that matter to it.
TEST(DigitRuns, ScanFindsWhatThePatternFinds) {
  Result<Regex> compiled = Regex::compile("(?:\\+?86[ \\-]?)?[0-9](?:[ \\-—－]?[0-9])*[Xx]?");
  ASSERT_TRUE(compiled.ok());
  const Regex& pattern = compiled.value();
  const std::u32string alphabet = U"0123456789868686+++    ---——－－XxXa号";
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::u32string chars;
    const std::size_t n = rng() % 40;
    for (std::size_t i = 0; i < n; ++i) chars += alphabet[rng() % alphabet.size()];
    const std::string text = utf8_from_chars(chars);  // the view borrows it
    const TextView view = build_text_view(text);
    std::vector<std::pair<std::size_t, std::size_t>> expected;
    pattern.for_each(view.text, [&](const Match& m) {
      expected.emplace_back(view.char_at_byte(m.start()), view.char_at_byte(m.end()));
    });
    std::vector<std::pair<std::size_t, std::size_t>> found;
    std::size_t s = 0;
    std::size_t e = 0;
    for (std::size_t from = 0; next_digit_run(chars, from, s, e); from = e)
      found.emplace_back(s, e);
    ASSERT_EQ(found, expected) << text;
  }
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// The groups a run split in pieces should give, found the plain way: every
// group of consecutive pieces classified on its own, longest first and
// leftmost first, each piece used once.
std::vector<std::string> split_groups_one_by_one(const TextView& view, std::size_t s,
                                                 std::size_t e) {
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  for (std::size_t i = s; i < e;) {
    if (!is_ascii_alnum(view.chars[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < e && is_ascii_alnum(view.chars[j])) ++j;
    pieces.emplace_back(i, j);
    i = j;
  }
  Candidates out;
  std::vector<bool> used(pieces.size(), false);
  for (std::size_t len = std::min<std::size_t>(pieces.size(), 25); len >= 1; --len) {
    for (std::size_t i = 0; i + len <= pieces.size(); ++i) {
      if (std::find(used.begin() + i, used.begin() + i + len, true) != used.begin() + i + len)
        continue;
      std::string d;
      for (std::size_t p = i; p < i + len; ++p)
        for (std::size_t c = pieces[p].first; c < pieces[p].second; ++c)
          d.push_back(static_cast<char>(view.chars[c]));
      const uint8_t k = classify_digit_run(view.chars, pieces[i].first, d, len != 1);
      if (k == kNoKind) continue;
      out.push_back(
          {pieces[i].first, pieces[i + len - 1].second, static_cast<Kind>(k), Source::Rule});
      std::fill(used.begin() + i, used.begin() + i + len, true);
    }
  }
  return testing::describe_all(view, out);
}

// Long runs of one-digit pieces (where most groups are ruled out before
// they are classified) give the groups of the plain way: card numbers that
// pass or fail the Luhn check, mobiles, landlines, identity numbers, and
// context words before the run that only its first pieces can see.
TEST(DigitRuns, LongPieceRunsGiveTheGroupsOfThePlainWay) {
  const std::vector<std::string> leads = {"说", "卡号", "电话：", "身份证", "账号 "};
  const std::vector<std::string> inserts = {"4111111111111111",   "6222021234567890",
                                            "13812345678",        "01012345678",
                                            "11010519491231002X", "8613812345678"};
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    std::string digits;
    const std::size_t filler = 20 + rng() % 60;
    for (std::size_t i = 0; i < filler; ++i) digits.push_back(static_cast<char>('0' + rng() % 10));
    // An X ends a run, so a number ending with one goes last.
    auto insert = [&](const std::string& number) {
      digits.insert(number.back() == 'X' ? digits.size() : rng() % digits.size(), number);
    };
    insert(inserts[rng() % inserts.size()]);
    if (round % 3 == 0) insert(inserts[rng() % inserts.size()]);
    const std::string_view seps[] = {"-", " ", "-", "—"};
    const std::string_view sep = seps[round % 4];
    std::string text = leads[rng() % leads.size()];
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && digits[i] != 'X') text += sep;
      text += digits[i];
    }
    text += "号";
    const TextView view = build_text_view(text);
    std::size_t s = 0;
    std::size_t e = 0;
    ASSERT_TRUE(next_digit_run(view.chars, 0, s, e)) << text;
    ASSERT_EQ(e, view.size() - 1) << text;
    std::vector<std::string> expected;
    std::string whole;
    for (std::size_t c = s; c < e; ++c)
      if (is_ascii_alnum(view.chars[c])) whole.push_back(static_cast<char>(view.chars[c]));
    if (classify_digit_run(view.chars, s, whole, true) == kNoKind)
      expected = split_groups_one_by_one(view, s, e);
    EXPECT_EQ(candidates_of(detect_digit_runs, text), expected) << text;
  }
}

// Long runs that repeat a pattern of a few pieces (whose groups repeat the
// digits of the groups one period back and are not all classified), with a
// number that does take a kind dropped in, and repeats that break off: the
// groups of the plain way.
TEST(DigitRuns, RepeatedPiecePatternsGiveTheGroupsOfThePlainWay) {
  const std::vector<std::string> patterns = {"1",      "12",        "1-2",   "138-0",
                                             "1-1-12", "6-2-2-2-0", "0-1-0", "4-11"};
  const std::vector<std::string> inserts = {"13812345678", "4111111111111111", "01012345678",
                                            "110105194912310021", "62220212345678901"};
  const std::vector<std::string> leads = {"说", "卡号", "电话："};
  std::mt19937 rng(5);
  for (int round = 0; round < 80; ++round) {
    const std::string& pattern = patterns[round % patterns.size()];
    const std::string sep = round % 2 == 0 ? "-" : " ";
    std::string run;
    const std::size_t repeats = 30 + rng() % 60;
    const std::size_t insert_at = rng() % repeats;
    const bool with_insert = round % 3 != 0;
    for (std::size_t i = 0; i < repeats; ++i) {
      if (i > 0) run += sep;
      run += with_insert && i == insert_at ? inserts[rng() % inserts.size()] : pattern;
    }
    std::replace(run.begin(), run.end(), '-', sep[0]);
    const std::string text = leads[rng() % leads.size()] + run + "号";
    const TextView view = build_text_view(text);
    std::size_t s = 0;
    std::size_t e = 0;
    ASSERT_TRUE(next_digit_run(view.chars, 0, s, e)) << text;
    std::vector<std::string> expected;
    std::string whole;
    for (std::size_t c = s; c < e; ++c)
      if (is_ascii_alnum(view.chars[c])) whole.push_back(static_cast<char>(view.chars[c]));
    if (classify_digit_run(view.chars, s, whole, true) == kNoKind)
      expected = split_groups_one_by_one(view, s, e);
    EXPECT_EQ(candidates_of(detect_digit_runs, text), expected) << text;
  }
}

}  // namespace
}  // namespace ostrel
