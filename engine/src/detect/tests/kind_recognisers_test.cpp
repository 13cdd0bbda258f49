// Every kind of the kinds table is found by some recogniser and is offered
// by some built-in scheme: a kind added to the table without either fails
// here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/kinds.h"
#include "core/schemes.h"
#include "detect/detect.h"
#include "detect/dictionary.h"
#include "detect/engine.h"
#include "detect/tests/span_print.h"

namespace ostrel {
namespace {

// A short text in which the recognisers find the kind. Positions,
// projects, products, accounts and custom terms no rule finds: the user's
// dictionary does (set up below, with and without a label).
const std::map<Kind, std::string>& samples() {
  static const std::map<Kind, std::string> table = {
      {Kind::Person, "原告张某"},
      {Kind::Phone, "手机尾号为5678"},
      {Kind::Landline, "电话12345678"},
      {Kind::IdNumber, "身份证后四位1234"},
      {Kind::BankCard, "尾号1234"},
      {Kind::Email, "a@b.cn"},
      {Kind::Address, "阳光小区"},
      {Kind::LicensePlate, "老协 123"},
      {Kind::Passport, "G12345678"},
      {Kind::Org, "星海医院"},
      {Kind::CreditCode, "91000000000000000K"},
      {Kind::Ip, "１.２.３.４"},
      {Kind::WeChat, "微信：zhangsan_88"},
      {Kind::QQ, "扣扣群号 12345"},
      {Kind::CaseNo, "（2023）京01民初123号"},
      {Kind::OtherId, "编号12345号"},
      {Kind::Url, "www.example.com"},
      {Kind::Money, "a一千元"},
      {Kind::Date, "５月６日"},
      {Kind::Number, "为期三天"},
      {Kind::DocNo, "对〔2020〕5号"},
      {Kind::TaxId, "税号：91110108MA01C2D3EX"},
      {Kind::Invoice, "Invoice # 2024-0001"},
      {Kind::Policy, "保单号为PICC-2023-000123"},
      {Kind::MedicalNo, "MRN 00123456"},
      {Kind::SocialCard, "社保卡号 A12345678"},
      {Kind::Vin, "1M8GDM9AXKP042788"},
      {Kind::EngineNo, "发动机号：4G63-123456"},
      {Kind::PropertyCert, "沪房权证浦字第12345号"},
      {Kind::Permit, "港澳通行证C12345678"},
      {Kind::Postcode, "邮编：100080。"},
      {Kind::Age, "孩子3岁半"},
      {Kind::Ethnicity, "民族：汉族"},
      {Kind::Health, "患有糖尿病"},
      {Kind::Region, "双方于2023年5月在上海市浦东新区签订本合同，"},
      {Kind::Brand, "“某某助手”App，下载某某助手"},
      {Kind::Domain, "com.cn"},
      {Kind::LawyerLicense, "执业证号：11101200910123456"},
      {Kind::BizRegNo, "注册号：110108012345678"},
      {Kind::Position, "他是总监"},
      {Kind::Project, "参加星火计划"},
      {Kind::Product, "用云盾登录"},
      {Kind::Account, "登录名zs2023"},
      {Kind::Custom, "见星河计划"},
  };
  return table;
}

TEST(KindsTable, EveryKindIsFoundBySomeRecogniser) {
  Engine engine = new_engine();
  engine.disabled_kinds.clear();  // Region is off until a user turns it on
  engine.dictionary =
      parse_user_dictionary("星河计划\n总监,职务\n星火计划,项目\n云盾,产品\nzs2023,账号");
  for (const KindRow& row : kKindRows) {
    SCOPED_TRACE(row.name);
    const auto sample = samples().find(row.kind);
    ASSERT_NE(sample, samples().end()) << "no text in which the recognisers find this kind";
    auto spans = detect(engine, sample->second, false);
    ASSERT_TRUE(spans.ok()) << spans.error().full();
    EXPECT_TRUE(std::any_of(spans->begin(), spans->end(),
                            [&](const Span& s) { return s.kind == row.kind; }))
        << sample->second << " gives " << ::testing::PrintToString(*spans);
  }
}

// Region is off everywhere by default (a user turns it on by hand); every
// other kind is offered by a built-in scheme, whose list is the table's.
TEST(KindsTable, EveryKindButRegionIsInABuiltInScheme) {
  const std::vector<Scheme> schemes = builtin_schemes();
  for (const KindRow& row : kKindRows) {
    const bool offered = std::any_of(schemes.begin(), schemes.end(), [&](const Scheme& s) {
      return std::find(s.kinds.begin(), s.kinds.end(), row.kind) != s.kinds.end();
    });
    EXPECT_EQ(offered, row.kind != Kind::Region) << row.name;
  }
}

}  // namespace
}  // namespace ostrel
