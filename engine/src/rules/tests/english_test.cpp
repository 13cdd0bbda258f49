#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/blocks.h"
#include "rules/english_text.h"
#include "rules/tests/candidate_strings.h"
#include "text/text_view.h"

namespace ostrel {
namespace {

using testing::PositionCase;

void expect_cases(const std::vector<PositionCase>& cases) {
  testing::expect_positions(detect_english, cases);
}

TEST(EnglishText, PersonNames) {
  expect_cases({
      // The title is not part of the name; the given-name step finds it too.
      {"Mr. John Smith", {"Person 4 14", "Person 4 14"}},
      {"Dr J. Watson", {"Person 3 12"}},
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

}  // namespace
}  // namespace ostrel
