/*
 * Tests the labelled-identifier block by running detect_identifiers on a text view, with a
 * StartIndex built from the shared start-set table, and keeping only the spans of one kind. Each
 * case lists every expected span of that kind as character positions in emitted order, so a value
 * found by two rules shows up as a repeated pair. check_vin is also tested on its own, beside the
 * block's handling of vehicle numbers in running text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/blocks.h"
#include "rules/identifiers_labelled.h"
#include "rules/start_index.h"
#include "rules/start_set_table.h"
#include "text/text_view.h"

namespace ostrel {
namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// The StartIndex must be built from the same view the block reads. detect_identifiers appends
// spans of many kinds to one list, so filtering by kind keeps each case to the kind it names while
// keeping the block's order.
Ranges identifiers_of_kind(const std::string& text, Kind kind) {
  TextView view = build_text_view(text);
  const StartIndex starts(view, start_set_table());
  Candidates out;
  detect_identifiers(view, starts, out);
  Ranges ranges;
  for (const Span& s : out) {
    if (s.kind == kind) ranges.emplace_back(s.start, s.end);
  }
  return ranges;
}

struct Case {
  const char* text;
  Kind kind;
  // Duplicates count: two identical pairs mean two rules emitted the same span.
  Ranges want;  // every span of that kind, in order
};

// EXPECT_EQ rather than ASSERT lets a failing case report without stopping the rest; the message
// names the text and the kind.
void check_all(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(identifiers_of_kind(c.text, c.kind), c.want) << c.text << " " << kind_name(c.kind);
  }
}

// Positions count characters, not bytes. For example, "税号：91110000ABCDEFGH12" yields {3, 21}: the
// three characters 税号： come first, then the 18-character code.
TEST(Identifiers, LabelledValues) {
  check_all({
      {"发票号码分别为12345678、23456789", Kind::Invoice, {{7, 15}, {16, 24}}},
      {"税号：91110000ABCDEFGH12", Kind::TaxId, {{3, 21}}},
      {"税号：91110000abcdefgh12", Kind::TaxId, {}},
      {"保单号为PICC-2023-000123", Kind::Policy, {{4, 20}}},
      {"住院号：ZY123456", Kind::MedicalNo, {{4, 12}}},
      {"社保卡号 A12345678", Kind::SocialCard, {{5, 14}}},
      {"车架号：1M8GDM9A1KP042788", Kind::Vin, {{4, 21}}},  // labelled: no check digit test
      {"发动机号：4G63-123456", Kind::EngineNo, {{5, 16}}},
      {"港澳通行证C12345678", Kind::Permit, {{5, 14}}},
      {"邮编100080A", Kind::Postcode, {}},
      {"邮编：100080。", Kind::Postcode, {{3, 9}}},
      {"执业证号：11101200910123456", Kind::LawyerLicense, {{5, 22}}},
      {"注册号：110000123456789", Kind::BizRegNo, {{4, 19}}},
      // A property title is taken even when a letter follows it (and once
      // more by its official form).
      {"不动产权证号：京(2020)朝阳区不动产权第0012345号A", Kind::PropertyCert, {{7, 30}, {7, 30}}},
  });
}

// By these cases, check_vin accepts only the 17-character upper-case form with a matching check
// character, and rejects I, lower case, a wrong length and an all-digit string.
TEST(Identifiers, VehicleNumbers) {
  struct VinCase {
    const char* text;
    bool valid;
  } vins[] = {
      {"1M8GDM9AXKP042788", true},  {"1M8GDM9A1KP042788", false},  // wrong check character
      {"1M8GDM9AXKP04278", false},  {"1M8GDM9AXKP0427888", false}, {"1I8GDM9AXKP042788", false},
      {"12345678712345678", false},  // all digits, even with a right check digit
      {"1m8gdm9axkp042788", false},
  };
  for (const VinCase& v : vins) EXPECT_EQ(check_vin(v.text), v.valid) << v.text;

  // An unlabelled number in text is kept only when check_vin passes and no letter or digit touches
  // either end.
  check_all({
      {"1M8GDM9AXKP042788", Kind::Vin, {{0, 17}}},
      {"车辆1M8GDM9AXKP042788。", Kind::Vin, {{2, 19}}},
      {"1M8GDM9A1KP042788", Kind::Vin, {}},
      {"A1M8GDM9AXKP042788", Kind::Vin, {}},
      {"1M8GDM9AXKP042788a", Kind::Vin, {}},
  });
}

TEST(Identifiers, PropertyTitles) {
  check_all({
      {"沪房权证浦字第12345号", Kind::PropertyCert, {{0, 13}}},
      {"粤（2021）广州市不动产权第0123456号", Kind::PropertyCert, {{0, 23}}},
  });
}

// Only a lone whole age is taken. Ranges, decimals, 0, ages past 120 and threshold phrases such as
// 以上, 年满 and 未满 give nothing. A labelled age is emitted twice.
TEST(Identifiers, Ages) {
  check_all({
      {"年龄：35岁", Kind::Age, {{3, 6}, {3, 6}}},
      {"患者，男，45岁。", Kind::Age, {{5, 8}}},
      {"孩子3岁半", Kind::Age, {{2, 5}}},
      {"年纪 7", Kind::Age, {{3, 4}}},
      {"18岁以上", Kind::Age, {}},
      {"年满18周岁的", Kind::Age, {}},
      {"未满16周岁", Kind::Age, {}},
      {"3-6岁", Kind::Age, {}},
      {"121岁", Kind::Age, {}},
      {"3.5岁", Kind::Age, {}},
      {"0岁", Kind::Age, {}},
      {"年龄：150", Kind::Age, {}},
  });
}

// An ethnicity needs a label, a name before the bracket, or a delimiter after it; followed by more
// word characters, it is left alone.
TEST(Identifiers, Ethnicities) {
  check_all({
      {"民族：汉族", Kind::Ethnicity, {{3, 5}}},
      {"民 族 ： 维吾尔族", Kind::Ethnicity, {{6, 10}}},
      {"张三（汉族）", Kind::Ethnicity, {{3, 5}}},
      {"男，汉族，", Kind::Ethnicity, {{2, 4}}},
      {"1990年出生 土家族。", Kind::Ethnicity, {{8, 11}}},
      {"汉族文化", Kind::Ethnicity, {}},
      {"（汉族）", Kind::Ethnicity, {}},  // no name before the bracket
      {"男，汉族文化", Kind::Ethnicity, {}},
  });
}

TEST(Identifiers, HealthInformation) {
  check_all({
      {"诊断：高血压，", Kind::Health, {{3, 6}}},
      {"诊断：____", Kind::Health, {}},
      {"既往史: 糖尿病 10年\n过敏史：青霉素", Kind::Health, {{5, 12}, {17, 20}}},
      {"患有糖尿病", Kind::Health, {{2, 5}}},
      {"被诊断为肺癌晚期", Kind::Health, {{4, 6}}},
      {"系疾病", Kind::Health, {}},
      {"系HIV感染", Kind::Health, {{1, 6}}},
      {"系乙肝病毒携带者", Kind::Health, {{1, 8}}},  // from the infection block only
      {"确诊病例", Kind::Health, {}},
      {"艾滋病患者", Kind::Health, {{0, 5}}},
  });
}

}  // namespace
}  // namespace ostrel
