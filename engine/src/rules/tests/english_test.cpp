#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "pattern/regex.h"
#include "rules/blocks.h"
#include "rules/english_text.h"
#include "rules/name_starts.h"
#include "rules/tests/candidate_strings.h"
#include "text/text_view.h"

namespace ostrel {
namespace {

using testing::PositionCase;
using testing::random_text;

void expect_cases(const std::vector<PositionCase>& cases) {
  testing::expect_positions(detect_english, cases);
}

TEST(EnglishText, PersonNames) {
  expect_cases({
      // The title is not part of the name; the given-name step finds it too.
      {"Mr. John Smith", {"Person 4 14", "Person 4 14"}},
      // The letters' step finds a name with an initial as well.
      {"Dr J. Watson", {"Person 3 12", "Person 3 12"}},
      // No word boundary between a Han character and a Latin letter.
      {"请联系Mr. Smith", {}},
      {"Attention: The Manager", {}},
      {"Attention: John Smith", {"Person 11 21", "Person 11 21"}},
      {"Approved by: Best Regards", {}},
      // Given names standing apart from other Latin text.
      {"我们请James来开会", {"Person 3 8"}},
      {"James Street", {}},
      {"你好, James", {}},
      {"I met James today", {}},
      {"x-James", {}},
      // Romanised Chinese names, either order.
      {"Wang Xiaoming", {"Person 0 13"}},
      {"Xiaoming Wang", {"Person 0 13"}},
      {"Wu Ke", {}},
      {"Hong Kong", {}},
      {"Xi An", {}},
      {"Li Ning", {}},
      {"Wang Xiaoming Road", {}},
      {"Wang Xiaoming, Street", {}},
      // Latin names beside Chinese labels and honorifics.
      {"联系人：Peter Parker", {"Person 4 16", "Person 4 16"}},
      {"联系人：Peter Wu", {"Person 4 12", "Person 4 12"}},
      {"Tony Stark先生", {"Person 0 10", "Person 0 10"}},
      {"客户：Dear Sir", {}},
      // The holder after a copyright year: a person's name, not a product or
      // a place whose words are the language's.
      {"Copyright 2008 Alpha Huang", {"Person 15 26", "Person 15 26"}},
      {"Copyright 2019 Firefox Nightly", {}},
      {"Copyright (c) 2019 Xbox Live\n\nAll rights reserved.", {}},
  });
}

TEST(EnglishText, OrganisationsAndCourts) {
  expect_cases({
      {"The Great Wall Trading Co., Ltd.", {"Org 4 32"}},
      {"Our Bank", {}},
      {"Our Holdings Group", {"Org 0 18"}},
      {"Acme Widgets Inc. signed", {"Org 0 17"}},
      // Blanks after a cut article never start the name.
      {"The  Acme Group", {"Org 5 15"}},
      {"The High Court", {}},
      {"The High Court of Hong Kong", {"Org 4 27"}},
      {"Supreme People's Court", {}},
      {"Pay Smith Jones Solicitors", {"Org 4 26"}},
      {"Bank of Hong Kong Central Branch", {"Org 0 32"}},
  });
}

TEST(EnglishText, AddressesPhonesAndNumbers) {
  expect_cases({
      {"221B Baker Street, London", {"Address 0 25"}},
      {"Unit 5, 18 Harbour Road, Wan Chai", {"Address 0 33"}},
      {"PO Box 1234", {"Address 0 11"}},
      {"Tel +44 20 7946 0958", {"Phone 4 20"}},
      {"Tel +86 10 6512 3456", {}},
      {"Tel +1 555 12", {}},
      {"SSN 123-45-6789", {"IdNumber 4 15"}},
      // Without a Latin capital nothing is looked at.
      {"ssn 123-45-6789 tel +44 20 7946 0958", {}},
      {"", {}},
  });
}

TEST(EnglishText, LabelledIdentifiersAndCaseNumbers) {
  expect_cases({
      {"Passport No.: E12345678", {"Passport 14 23"}},
      {"Invoice: ABCDEF", {}},
      {"Invoice # 2024-0001", {"Invoice 10 19"}},
      {"Driver's License: D1234567", {"IdNumber 18 26"}},
      {"IBAN: GB29NWBK60161331926819", {"BankCard 6 28"}},
      {"MRN 00123456", {"MedicalNo 4 12"}},
      {"Employee ID: E-20391", {"OtherId 13 20"}},
      {"Policy number PL-778812", {"Policy 14 23"}},
      {"Case No. HCA1234/2020", {"CaseNo 9 21", "CaseNo 9 21", "CaseNo 0 21"}},
      {"见[2020] HKCFI 123 (Comm)", {"CaseNo 1 24"}},
  });
}

TEST(EnglishText, PinyinWords) {
  struct PinyinCase {
    const char* word;
    bool pinyin;
  };
  const PinyinCase cases[] = {{"xiao", true}, {"Xiaoming", true},   {"SHUANG", true},
                              {"lv", true},   {"er", true},         {"smith", false},
                              {"abc", false}, {"xiaomingx", false}, {"", false}};
  for (const PinyinCase& c : cases) EXPECT_EQ(is_pinyin_word(c.word), c.pinyin) << c.word;
}

std::vector<Span> english_spans(const std::string& text) {
  const TextView view = build_text_view(text);
  return testing::run_block(detect_english, view);
}

// The labelled patterns are tried only where the first two letters of a
// label stand, unless the text holds a letter that case folding takes for
// an ASCII one: then the plain walk runs. A Kelvin sign on a line of its
// own after the text changes nothing else, so both walks must give the
// same spans.
TEST(EnglishText, LabelStartsGiveThePlainWalksMatches) {
  const std::vector<std::string> pieces = {"Passport",
                                           "passport",
                                           "ID Card",
                                           "id card",
                                           "Driver's License",
                                           "licence",
                                           "Account",
                                           "ACCT",
                                           "IBAN",
                                           "Swift",
                                           "Policy",
                                           "Invoice",
                                           "Staff ID",
                                           "Membership ID",
                                           "Medical Record",
                                           "MRN",
                                           "Case",
                                           "case",
                                           "Contract",
                                           "Order",
                                           "border",
                                           "Claim",
                                           "Appeal",
                                           "Application",
                                           "Arbitration",
                                           "Action",
                                           "No.",
                                           "no",
                                           "Number",
                                           "#",
                                           ":",
                                           "：",
                                           " ",
                                           "\t",
                                           "E1234567",
                                           "2024-0001",
                                           "AB12",
                                           "/",
                                           "-",
                                           "OF",
                                           "2020",
                                           "x",
                                           "中",
                                           "号",
                                           "P",
                                           "a",
                                           "\n",
                                           "é",
                                           "😀",
                                           "中a"};
  std::mt19937 rng(41);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text(rng, pieces, 14);
    ASSERT_EQ(english_spans(text), english_spans(text + "\n中\u212A")) << text;
  }
}

// Social security numbers are tried only three characters before a
// hyphen: the identity numbers found are the plain pattern's matches.
TEST(EnglishText, SocialSecurityStartsGiveThePlainMatches) {
  const Regex plain = must_compile(R"(\b\d{3}-\d{2}-\d{4}\b)");
  const std::vector<std::string> pieces = {"1",  "23", "456",     "7890", "-",      "--",
                                           " ",  "a",  "_",       "中",   "\u0663", "\uFF15",
                                           "x1", "12", "123-45-", "6789", "45-",    "123-"};
  std::mt19937 rng(43);
  for (int round = 0; round < 3000; ++round) {
    // English detection runs only on a text holding a Latin capital.
    const std::string text = random_text(rng, pieces, 24) + "\nA";
    const TextView view = build_text_view(text);
    std::vector<std::pair<std::size_t, std::size_t>> want;
    plain.for_each(view.text, [&](const Match& m) {
      want.emplace_back(view.char_at_byte(m.start()), view.char_at_byte(m.end()));
    });
    std::vector<std::pair<std::size_t, std::size_t>> got;
    for (const Span& s : english_spans(text))
      if (s.kind == Kind::IdNumber) got.emplace_back(s.start, s.end);
    ASSERT_EQ(got, want) << text;
  }
}

// Street addresses are tried only at a house number followed by a capital,
// a comma or a blank, or at the first letters of a flat or lot word: the
// addresses found are the plain pattern's matches, trimmed.
TEST(EnglishText, StreetAddressStartsGiveThePlainMatches) {
  const Regex plain = must_compile(STREET_ADDRESS_PATTERN);
  const std::vector<std::string> pieces = {"221B Baker Street",
                                           "12 High Road",
                                           "7 Rome Way",
                                           " St.",
                                           ", London NW1 6XE",
                                           ", NY 10001",
                                           ", 2000",
                                           "Flat 5A, ",
                                           "No. ",
                                           "Plot ",
                                           "Lot 3 ",
                                           "Apt. 4, ",
                                           "Suite 9 ",
                                           "Unit 2\t",
                                           "Room 12, ",
                                           "Rm. 7 ",
                                           ", Floor 2",
                                           ", # 5",
                                           "\u0663\u0664 Nova Lane",
                                           "12,",
                                           "221",
                                           " ",
                                           "Baker ",
                                           "x",
                                           "中",
                                           "\n",
                                           "5A",
                                           "-",
                                           "\uFF11\uFF12 Oak Road",
                                           "_",
                                           "A"};
  std::mt19937 rng(47);
  std::size_t found = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text(rng, pieces, 10) + "\nA";
    const TextView view = build_text_view(text);
    std::vector<std::pair<std::size_t, std::size_t>> want;
    plain.for_each(view.text, [&](const Match& m) {
      std::string_view address = m.str(view.text);
      while (!address.empty() && (address.back() == ',' || address.back() == ' ' ||
                                  address.back() == '\t' || address.back() == '\n'))
        address.remove_suffix(1);
      want.emplace_back(view.char_at_byte(m.start()),
                        view.char_at_byte(m.start() + address.size()));
    });
    std::vector<std::pair<std::size_t, std::size_t>> got;
    for (const Span& s : english_spans(text))
      if (s.kind == Kind::Address) got.emplace_back(s.start, s.end);
    ASSERT_EQ(got, want) << text;
    found += got.size();
  }
  EXPECT_GT(found, 300u);  // the texts do hold addresses
}

// The capitals, found eight bytes at a time, are every ASCII capital of
// the text, with their character positions and byte offsets, wherever
// they stand in a word of eight bytes and whatever characters of two to
// four bytes stand before them.
TEST(EnglishText, LatinCapitalsAreEveryCapitalOfTheText) {
  const std::vector<std::string> pieces = {"A", "Z", "M",  "a", "z",  "@", "[",   "`",  "{",
                                           "0", " ", "\t", "é", "中", "😀", "ABC", "Zz", "\x7f"};
  std::mt19937 rng(17);
  for (int round = 0; round < 2000; ++round) {
    const std::string text = random_text(rng, pieces, 1 + round % 40);
    const TextView view = build_text_view(text);
    const LatinCapitals capitals = latin_capitals(view);
    std::vector<StartPosition> want;
    for (std::size_t i = 0; i < view.size(); ++i)
      if (view.chars[i] >= U'A' && view.chars[i] <= U'Z')
        want.push_back(static_cast<StartPosition>(i));
    ASSERT_EQ(capitals.positions, want) << text;
    ASSERT_EQ(capitals.bytes.size(), want.size()) << text;
    for (std::size_t k = 0; k < want.size(); ++k)
      ASSERT_EQ(capitals.bytes[k], view.byte_at_char(want[k])) << text;
  }
}

// The hand scan for given names finds the matches and groups of the
// pattern it stands for.
TEST(EnglishText, GivenNameScanFindsWhatThePatternFinds) {
  const Regex plain = must_compile("([A-Z][a-z]+)(?:[ \\t]([A-Z][a-z]+(?:[-'][A-Z]?[a-z]+)?))?");
  const std::vector<std::string> pieces = {"John",  "Smith", "Jean", "-",  "Luc", "'",  "O",
                                           "Brien", "a",     "b",    "A",  "AB",  " ",  "\t",
                                           "中",    "x",     "-l",   "'B", "é",   "Ma", "\n"};
  std::mt19937 rng(53);
  std::size_t seconds = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::string text = random_text(rng, pieces, 16);
    std::vector<std::array<std::size_t, 4>> want;
    plain.for_each(text, [&](const Match& m) {
      want.push_back({m.start(), m.groups[1].end, m.has(2) ? m.groups[2].start : kNoPos, m.end()});
    });
    std::vector<std::array<std::size_t, 4>> got;
    const TextView view = build_text_view(text);
    for (const GivenNameMatch& m : given_name_matches(view, latin_capitals(view))) {
      got.push_back({m.start, m.first_end, m.second_start, m.end});
      seconds += m.second_start != kNoPos;
    }
    ASSERT_EQ(got, want) << text;
  }
  EXPECT_GT(seconds, 100u);  // the texts do hold names of two words
}

// Romanised names are tried only at the starts taken from the given-name
// scan: the matches are the plain pattern's.
TEST(EnglishText, RomanisedNameStartsGiveThePlainMatches) {
  const Regex plain = must_compile(ROMANISED_NAME_PATTERN);
  const Regex anchored = must_compile("\\G(?:" + std::string(ROMANISED_NAME_PATTERN) + ")");
  const std::vector<std::string> pieces = {
      "Wang",          "Xiaoming", "Li",         " ", "\t", "Jean-Luc",
      "O'Brien",       "-",        "'",          "A", "ab", "中",
      "Abcdefghijklm", "x",        "_",          "1", "é",  "Ng",
      "Wang Xiaoming", " Li Na",   "Zhang\tWei "};
  std::mt19937 rng(59);
  std::size_t found = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::string text = random_text(rng, pieces, 14);
    const TextView view = build_text_view(text);
    std::vector<std::pair<std::size_t, std::size_t>> want;
    plain.for_each(view.text, [&](const Match& m) { want.emplace_back(m.start(), m.end()); });
    std::vector<std::pair<std::size_t, std::size_t>> got;
    for_each_match_starting(
        anchored, view, romanised_name_starts(view, given_name_matches(view, latin_capitals(view))),
        [&](const Match& m) { got.emplace_back(m.start(), m.end()); });
    ASSERT_EQ(got, want) << text;
    found += got.size();
  }
  EXPECT_GT(found, 1000u);  // the texts do hold names
}

// The patterns that begin with a capital are tried only at the capitals
// their start functions keep: on random English business text, the
// matches found there are the plain patterns' matches.
TEST(EnglishText, CapitalLedStartsGiveThePlainMatches) {
  using Starts = std::vector<StartPosition> (*)(const TextView&, const LatinCapitals&);
  struct Case {
    std::string_view name;
    std::string_view pattern;
    Starts starts;
    std::vector<std::string> pieces;
    std::size_t at_least;  // matches the random texts must hold in all
  };
  const Case cases[] = {
      {"titles",
       english_title_pattern(),
       title_name_starts,
       {"Mr",
        "Mrs",
        "Ms",
        "Miss",
        "Dr",
        "Prof",
        "Sir",
        "Madam",
        "Mx",
        "Mr. ",
        "Dr J. ",
        "Mr. John Smith",
        "Ms Mary O'Brien",
        ".",
        " ",
        " ",
        "\t",
        "John",
        "Smith",
        "Mary ",
        "Jean-Luc",
        "O'Brien",
        "J.",
        "A. ",
        "x",
        "中",
        ",",
        "é",
        "_"},
       500},
      {"labels",
       english_label_pattern(),
       english_label_starts,
       {"Name",
        "Full Name",
        "Contact",
        " Person",
        "Attn",
        "Attention",
        "Signed by",
        "Dear",
        "To",
        "CC",
        "Cc",
        "Tenant",
        "Lender",
        "Name: ",
        "Dear ",
        "Name: John Smith",
        "Attn: Mary J. Brown",
        ":",
        "：",
        ",",
        " ",
        " ",
        "\t",
        "John",
        "Smith",
        "Mary",
        "Jean-Luc",
        "O'Brien",
        "J.",
        "Q. ",
        "x",
        "中"},
       500},
      {"Hong Kong cases",
       HONG_KONG_CASE_PATTERN,
       hong_kong_case_starts,
       {"HCA",           "HCMP",        "CACV", "DCCJ", "LBTC", "FACV", "HC",     "CA",
        "HCA 1234/2020", "DCCJ12/1999", " ",    "\t",   "1234", "12",   "/2020",  "/1999",
        "/2120",         "/",           "x",    "中",   "_",    "A",    "1234567"},
       100},
      {"names beside Chinese words",
       chinese_name_word_pattern(),
       chinese_name_word_starts,
       {"联系人",
        "负责人",
        "姓名",
        "法定代表人",
        "代表",
        "代表人",
        "甲方代表",
        "被申请人",
        "申请人",
        "收件人",
        "经理",
        "总",
        "先生",
        "女士",
        "博士",
        "教授",
        "律师",
        ":",
        "：",
        " ",
        " ",
        "\t",
        "John",
        "Smith",
        "Mary ",
        "Jean-Luc",
        "O'Brien",
        "Li",
        "A",
        "x",
        "-",
        "'",
        "中",
        "，",
        "\n",
        "联系人：John Smith",
        "姓名 Mary O'Brien",
        "John Smith先生",
        "Jean-Luc Li 律师",
        "代表:\tAnn Lee"},
       500},
      {"companies",
       COMPANY_PATTERN,
       company_starts,
       {" ",
        " ",
        "\t",
        ",",
        "The",
        "A",
        "Great",
        "Wall",
        "AT&T",
        "x-Ray",
        "Trading",
        "Co.",
        "Co., Ltd.",
        "Ltd",
        "Inc",
        "Corp.",
        "LLC",
        "L.L.C.",
        "plc",
        "PLC",
        "GmbH",
        "AG",
        "S.A.",
        "B.V.",
        "Pte. Ltd.",
        "Holdings",
        "Group",
        "Bank",
        "University",
        "Law Firm",
        "Company Limited",
        "The Great Wall Trading Co., Ltd.",
        "Acme Holdings",
        "abc",
        "中",
        "é",
        "-",
        "'",
        "&",
        "_",
        "\n",
        "Q",
        "12"},
       1000},
  };
  std::mt19937 rng(61);
  for (const Case& c : cases) {
    const Regex plain = must_compile(c.pattern);
    const Regex anchored = must_compile(single_attempt_pattern(c.pattern));
    std::size_t found = 0;
    for (int round = 0; round < 3000; ++round) {
      const std::string text = random_text(rng, c.pieces, 16);
      const TextView view = build_text_view(text);
      std::vector<std::pair<std::size_t, std::size_t>> want;
      plain.for_each(view.text, [&](const Match& m) { want.emplace_back(m.start(), m.end()); });
      std::vector<std::pair<std::size_t, std::size_t>> got;
      for_each_match_starting(anchored, view, c.starts(view, latin_capitals(view)),
                              [&](const Match& m) { got.emplace_back(m.start(), m.end()); });
      ASSERT_EQ(got, want) << c.name << ": " << text;
      found += got.size();
    }
    EXPECT_GT(found, c.at_least) << c.name;  // the texts do hold matches
  }
}

}  // namespace
}  // namespace ostrel
