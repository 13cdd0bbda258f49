/*
 * Tests detect_reference_numbers on short texts. Each case builds a text view and a start index,
 * runs that detector alone, and compares the [start, end) ranges of one kind with an expected
 * list, order and repeats included. Other kinds in the same output are ignored. The cases cover
 * case and document numbers, labelled serial numbers, number tails, capital-letter codes, links
 * and capital names, and building runs.
 */
#include "rules/reference_numbers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/blocks.h"
#include "rules/start_index.h"
#include "rules/start_set_table.h"
#include "text/text_view.h"

namespace ostrel {
namespace {

// Builds a fresh start index from the shared start-set table and returns every candidate of every
// kind, in the order the detector emits them.
std::vector<Span> reference_spans(const std::string& text) {
  TextView view = build_text_view(text);
  const StartIndex starts(view, start_set_table());
  Candidates out;
  detect_reference_numbers(view, starts, out);
  return out;
}

// The spans of one kind, as [start, end) pairs.
std::vector<std::pair<std::size_t, std::size_t>> of_kind(const std::vector<Span>& spans,
                                                         Kind kind) {
  // Filters by kind but keeps emission order and duplicates, so a value reached by two rules shows
  // up twice.
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const Span& s : spans) {
    if (s.kind == kind) out.emplace_back(s.start, s.end);
  }
  return out;
}

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// An empty want means no span of this kind may appear; spans of other kinds are not checked.
struct Case {
  const char* text;
  Kind kind;
  Ranges want;  // every span of that kind, in order
};

void check(const Case& c) {
  // The message names both text and kind, so a failing row among many can be told apart.
  EXPECT_EQ(of_kind(reference_spans(c.text), c.kind), c.want) << c.text << " " << kind_name(c.kind);
}

TEST(ReferenceNumbers, CaseAndDocumentNumbers) {
  // Positions count characters, not bytes: in （2023）京01民初123号 the closing 号 is the fifteenth
  // character, so the expected range is 0 to 15.
  const Case cases[] = {
      {"（2023）京01民初123号", Kind::CaseNo, {{0, 15}}},
      {"案号(2021) 沪0105民初4567、4568号。", Kind::CaseNo, {{2, 26}}},
      {"依据国办发〔2023〕12号", Kind::DocNo, {{2, 14}}},
      {"印发了京政发〔2020〕5号", Kind::DocNo, {{3, 14}}},  // cut after 了
      {"对〔2020〕5号", Kind::DocNo, {{0, 9}}},             // no issuer left to cut to
      {"京政字2023第12号", Kind::DocNo, {{0, 11}}},
      {"根据京政字2023第12号", Kind::DocNo, {{0, 13}}},  // 根 is no lead-in
      {"合同编号：京租字2023第015号", Kind::DocNo, {{5, 17}}},
      {"合同编号：京租字2023第015号", Kind::OtherId, {{5, 17}}},
  };
  for (const Case& c : cases) check(c);
}

TEST(ReferenceNumbers, SerialNumbersAndDigitRuns) {
  // Repeated ranges are expected: the SF tracking number is listed three times, so three rules
  // must each report it once.
  const Case cases[] = {
      {"订单号：AB12345678，", Kind::OtherId, {{4, 14}, {4, 14}}},  // label, and code shape
      {"会议号：123 456 789", Kind::OtherId, {{4, 15}}},
      {"京房权证字〔2020〕第12345号", Kind::OtherId, {{0, 18}}},
      {"流水1234567890123", Kind::OtherId, {{2, 15}}},
      {"流水12345678901234567890123456", Kind::OtherId, {}},  // 26 digits
      {"流水1234567890123.5", Kind::OtherId, {}},
      {"顺丰快递单号：SF1234567890123", Kind::OtherId, {{7, 22}, {7, 22}, {7, 22}}},
      {"客户(12345678)", Kind::OtherId, {{3, 11}}},
      {"客户(20230115)", Kind::OtherId, {}},  // a date
      {"客户(20231315)", Kind::OtherId, {{3, 11}}},
      {"川公积金123456789012", Kind::OtherId, {{0, 16}}},
      // A character encoding after 编码 is no serial number.
      {"文档编码为UTF-8", Kind::OtherId, {}},
      {"编码：gb18030", Kind::OtherId, {}},
      {"编码为UTF-8X", Kind::OtherId, {{2, 9}}},
      // A label is a word of its own: no part of a longer Latin word, no
      // particle between it and its value.
      {"INDIRECT, INCIDENTAL OR", Kind::OtherId, {}},
      {"NOT IDENTICAL TO", Kind::OtherId, {}},
      {"SEMIDEFINITE", Kind::OtherId, {}},
      {"IDEATEMPLATE", Kind::OtherId, {}},
      {"的编码与ASCII编码兼容", Kind::OtherId, {}},
      {"编号的AB12345", Kind::OtherId, {}},
      {"用户ID：A8812345", Kind::OtherId, {{5, 13}}},
      {"ID A8812345", Kind::OtherId, {{3, 11}}},
      {"(ID:A8812345)", Kind::OtherId, {{4, 12}}},
      {"The group ID changed", Kind::OtherId, {}},
      {"Service ID Resolution", Kind::OtherId, {}},
      {"用户ID：zhangsan", Kind::OtherId, {{5, 13}}},
      {"编号 TEXstudio", Kind::OtherId, {}},
      {"编号：TEXstudio", Kind::OtherId, {{3, 12}}},
      {"工号 ABCDEF", Kind::OtherId, {{3, 9}}},
      {"编码 ISO-8859-1", Kind::OtherId, {}},
      {"coding: ISO8859-15", Kind::OtherId, {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(ReferenceNumbers, NumberTails) {
  // A tail is four digits right after its cue; five digits, as in 尾号12345, yields no bank card
  // span.
  const Case cases[] = {
      {"尾号1234", Kind::BankCard, {{2, 6}}},
      {"手机尾号为5678", Kind::Phone, {{5, 9}}},
      {"身份证后四位1234", Kind::IdNumber, {{6, 10}}},
      {"尾号12345", Kind::BankCard, {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(ReferenceNumbers, CapitalCodes) {
  // Codes must stand clear of lower-case letters; 型号xAB1234CD yields nothing.
  const Case cases[] = {
      {"型号AB1234CD", Kind::OtherId, {{2, 10}}},
      {"型号A12345678", Kind::OtherId, {}},         // one letter, length 9
      {"型号xAB1234CD", Kind::OtherId, {}},         // touches a lower-case letter
      {"粤 AB12345678", Kind::OtherId, {{0, 12}}},  // province and one space
      {"广东粤字AB123456", Kind::OtherId, {{2, 12}}},
      {"SN: K9-2023-0001-AB", Kind::OtherId, {{4, 19}}},
  };
  for (const Case& c : cases) check(c);
}

TEST(ReferenceNumbers, UrlsAndCapitalNames) {
  // A link ends before following Chinese text and before a closing full stop or question mark; a
  // bare domain without www or a scheme is not a link.
  const Case cases[] = {
      {"见https://example.com:8080/a/b?x=1中文", Kind::Url, {{1, 33}}},
      {"访问www.example.com.cn 即可", Kind::Url, {{2, 20}}},
      {"访问example.com", Kind::Url, {}},
      // The full stop or question mark after a link ends the sentence.
      {"见 https://tug.org/texlive/. 下载", Kind::Url, {{2, 26}}},
      {"Is it https://example.com/a?", Kind::Url, {{6, 27}}},
      {"ZHANG SANFENG", Kind::Person, {{0, 13}}},
      {"ZHANG SANFENG LTD", Kind::Person, {}},
      {"LI SI", Kind::Person, {}},
      {"aZHANG SANFENG", Kind::Person, {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(ReferenceNumbers, BuildingRuns) {
  // A floor and number alone, 5层6号, gives no address, while 3-1号5层 does.
  const Case cases[] = {
      {"3栋2单元501室", Kind::Address, {{0, 9}}},
      {"5层6号", Kind::Address, {}},
      {"3-1号5层", Kind::Address, {{0, 6}}},
      {"住A12座3层、1201室、", Kind::Address, {{1, 13}}},
      {"科技楼3栋 2单元, 东", Kind::Address, {{0, 9}}},
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
}  // namespace ostrel
