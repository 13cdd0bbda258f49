/*
 * Holds the one table describing each of the 44 kinds and derives its name and label columns at
 * compile time. The inline accessors in kinds.h index these arrays by enum value, so a row's
 * position is the kind's identity. The reverse lookups scan the columns linearly, and a
 * static_assert ties the table's order to the enum so a misplaced row fails the build.
 */
#include "core/kinds.h"

namespace ostrel {

namespace {

using K = Kind;
using G = KindGroup;
using P = PartialMask;

// The bit position is the Source value, Rule 0 to Unsure 4, so kNotFromRules is 2 + 4 + 8 + 16 =
// 30: every source but Rule.
constexpr uint8_t source_bit(Source s) {
  return static_cast<uint8_t>(1u << static_cast<uint8_t>(s));
}
// A person's name ranks higher found by its label or title than by the
// model or a list.
constexpr uint8_t kNotFromRules = source_bit(Source::Dict) | source_bit(Source::Ner) |
                                  source_bit(Source::User) | source_bit(Source::Unsure);
// An organisation the model guessed yields to whatever else is found there.
constexpr uint8_t kFromModel = source_bit(Source::Ner);
// (1 << 9) - 1 = 511, the nine SchemeBit bits together; a row with 0, as Region's, belongs to no
// built-in scheme.
constexpr uint16_t kEveryScheme = (1u << kSchemeCount) - 1;

// name, label, group, priority, weaker priority and its sources, partial
// mask and the characters it keeps, repeatable, link kind, schemes.
constexpr std::array<KindRow, kKindCount> kRows = {{
    {K::Person, "Person", "人名", G::Person, 2, 1, kNotFromRules, P::Person, 0, 0, true, true,
     kEveryScheme},
    {K::Phone, "Phone", "手机号", G::Person, 5, 5, 0, P::KeepEnds, 3, 4, true, true, kEveryScheme},
    {K::Landline, "Landline", "座机", G::Person, 4, 4, 0, P::KeepEnds, 4, 2, true, true,
     kEveryScheme},
    {K::IdNumber, "IdNumber", "身份证", G::Person, 5, 5, 0, P::KeepEnds, 6, 4, true, true,
     kEveryScheme},
    {K::BankCard, "BankCard", "银行卡", G::Money, 5, 5, 0, P::KeepEnds, 0, 4, true, true,
     kEveryScheme},
    {K::Email, "Email", "邮箱", G::Person, 5, 5, 0, P::Email, 0, 0, true, true, kEveryScheme},
    {K::Address, "Address", "地址", G::Place, 2, 2, 0, P::Address, 0, 0, true, false, kEveryScheme},
    {K::LicensePlate, "LicensePlate", "车牌", G::Ids, 4, 4, 0, P::Short, 0, 0, true, false,
     kEveryScheme},
    {K::Passport, "Passport", "护照", G::Person, 4, 4, 0, P::Short, 0, 0, true, true, kEveryScheme},
    {K::Org, "Org", "机构", G::Org, 3, 1, kFromModel, P::Org, 0, 0, true, false,
     kSchemeGeneral | kSchemeGov | kSchemeLegal | kSchemeMedical | kSchemeFinance | kSchemeHr |
         kSchemeEducation},
    {K::CreditCode, "CreditCode", "信用代码", G::Org, 5, 5, 0, P::Short, 0, 0, true, false,
     kSchemeGeneral | kSchemeGov | kSchemeLegal | kSchemeFinance},
    {K::Ip, "Ip", "IP", G::Other, 4, 4, 0, P::Short, 0, 0, true, false,
     kSchemeGeneral | kSchemeGov | kSchemeLegal | kSchemeFinance | kSchemeEcommerce},
    {K::WeChat, "WeChat", "微信号", G::Person, 4, 4, 0, P::Short, 0, 0, true, false, kEveryScheme},
    {K::QQ, "QQ", "QQ", G::Person, 4, 4, 0, P::Short, 0, 0, true, false, kEveryScheme},
    {K::CaseNo, "CaseNo", "案号", G::Ids, 4, 4, 0, P::Short, 0, 0, true, false,
     kSchemeGeneral | kSchemeGov | kSchemeLegal},
    {K::OtherId, "OtherId", "编号", G::Ids, 4, 4, 0, P::Short, 0, 0, true, false,
     kSchemeGeneral | kSchemeGov | kSchemeLegal | kSchemeMedical | kSchemeFinance | kSchemeHr |
         kSchemeEducation | kSchemeEcommerce},
    {K::Url, "Url", "网址", G::Other, 4, 4, 0, P::Short, 0, 0, true, false,
     kSchemeGeneral | kSchemeGov | kSchemeLegal | kSchemeFinance | kSchemeEcommerce},
    {K::Money, "Money", "金额", G::Money, 3, 3, 0, P::Stars, 0, 0, false, false,
     kSchemeGeneral | kSchemeGov | kSchemeLegal | kSchemeFinance | kSchemeHr},
    {K::Date, "Date", "日期", G::Other, 3, 3, 0, P::Stars, 0, 0, true, false,
     kSchemeGeneral | kSchemeGov | kSchemeLegal | kSchemeMedical | kSchemeFinance | kSchemeHr |
         kSchemeEducation},
    {K::Number, "Number", "数值", G::Other, 0, 0, 0, P::Stars, 0, 0, false, false,
     kSchemeGeneral | kSchemeGov | kSchemeLegal | kSchemeFinance},
    {K::DocNo, "DocNo", "文号", G::Ids, 4, 4, 0, P::Short, 0, 0, true, false,
     kSchemeGeneral | kSchemeGov | kSchemeLegal},
    {K::TaxId, "TaxId", "税号", G::Org, 5, 5, 0, P::Short, 0, 0, true, false,
     kSchemeGeneral | kSchemeLegal | kSchemeFinance},
    {K::Invoice, "Invoice", "发票号", G::Money, 5, 5, 0, P::KeepEnds, 0, 4, true, false,
     kSchemeGeneral | kSchemeFinance},
    {K::Policy, "Policy", "保单号", G::Money, 5, 5, 0, P::KeepEnds, 0, 4, true, false,
     kSchemeGeneral | kSchemeFinance},
    {K::MedicalNo, "MedicalNo", "病历号", G::Ids, 5, 5, 0, P::Short, 0, 0, true, false,
     kSchemeGeneral | kSchemeLegal | kSchemeJudgment | kSchemeMedical | kSchemeFinance},
    {K::SocialCard, "SocialCard", "医保卡号", G::Person, 5, 5, 0, P::KeepEnds, 0, 4, true, false,
     kSchemeGeneral | kSchemeLegal | kSchemeJudgment | kSchemeMedical | kSchemeFinance | kSchemeHr},
    {K::Vin, "Vin", "车架号", G::Ids, 5, 5, 0, P::Short, 0, 0, true, false,
     kSchemeGeneral | kSchemeLegal | kSchemeJudgment | kSchemeFinance},
    {K::EngineNo, "EngineNo", "发动机号", G::Ids, 5, 5, 0, P::Short, 0, 0, true, false,
     kSchemeGeneral | kSchemeLegal | kSchemeJudgment},
    {K::PropertyCert, "PropertyCert", "不动产证号", G::Ids, 5, 5, 0, P::Short, 0, 0, true, false,
     kSchemeGeneral | kSchemeLegal | kSchemeJudgment},
    {K::Permit, "Permit", "通行证", G::Person, 5, 5, 0, P::Short, 0, 0, true, false, kEveryScheme},
    {K::Postcode, "Postcode", "邮编", G::Place, 5, 5, 0, P::Short, 0, 0, true, false, kEveryScheme},
    {K::Age, "Age", "年龄", G::Person, 3, 3, 0, P::Stars, 0, 0, false, false,
     kSchemeGeneral | kSchemeGov | kSchemeLegal | kSchemeMedical | kSchemeHr | kSchemeEducation},
    {K::Ethnicity, "Ethnicity", "民族", G::Person, 3, 3, 0, P::Stars, 0, 0, false, false,
     kSchemeGeneral | kSchemeGov | kSchemeLegal | kSchemeMedical | kSchemeHr | kSchemeEducation},
    {K::Health, "Health", "健康信息", G::Person, 3, 3, 0, P::Stars, 0, 0, false, false,
     kSchemeGeneral | kSchemeGov | kSchemeLegal | kSchemeJudgment | kSchemeHr | kSchemeEducation},
    {K::Region, "Region", "地区", G::Place, 0, 0, 0, P::Stars, 0, 0, false, false, 0},
    {K::Brand, "Brand", "品牌", G::Org, 3, 3, 0, P::Stars, 0, 0, false, false, kSchemeGeneral},
    {K::Domain, "Domain", "域名", G::Other, 3, 3, 0, P::Short, 0, 0, false, false, kSchemeGeneral},
    {K::LawyerLicense, "LawyerLicense", "执业证号", G::Org, 5, 5, 0, P::Short, 0, 0, true, false,
     kSchemeGeneral | kSchemeLegal},
    {K::BizRegNo, "BizRegNo", "注册号", G::Org, 5, 5, 0, P::Short, 0, 0, true, false,
     kSchemeGeneral | kSchemeLegal | kSchemeFinance},
    {K::Position, "Position", "职务", G::Person, 4, 4, 0, P::Short, 0, 0, false, false,
     kSchemeGeneral},
    {K::Project, "Project", "项目", G::Other, 4, 4, 0, P::Short, 0, 0, false, false,
     kSchemeGeneral},
    {K::Product, "Product", "产品", G::Other, 4, 4, 0, P::Short, 0, 0, false, false,
     kSchemeGeneral},
    {K::Account, "Account", "账号", G::Money, 4, 4, 0, P::KeepEnds, 0, 4, true, false,
     kSchemeGeneral},
    {K::Custom, "Custom", "自定义", G::Other, 4, 4, 0, P::Short, 0, 0, true, false, kSchemeGeneral},
}};

// Catches a row placed out of order and also a table left short, since std::array
// value-initialises missing trailing rows with kind 0 (Person), which fails at every index but 0.
// Too many rows is already a compile error.
constexpr bool rows_in_kind_order() {
  for (std::size_t i = 0; i < kKindCount; ++i) {
    if (static_cast<std::size_t>(kRows[i].kind) != i) return false;
  }
  return true;
}
static_assert(rows_in_kind_order(), "the kinds table lists the kinds in enum order");

// Pulls one string_view member out of every row by pointer to member; being constexpr, it lets the
// columns below be built at compile time.
template <typename Column>
constexpr std::array<std::string_view, kKindCount> column(Column KindRow::*member) {
  std::array<std::string_view, kKindCount> out{};
  for (std::size_t i = 0; i < kKindCount; ++i) out[i] = kRows[i].*member;
  return out;
}

}  // namespace

// constinit makes the exported table and columns constant-initialised, so code running in other
// files' dynamic static initialisation already sees them filled. In the table only Person and Org
// rank lower by source: a Person ranks 2 when found by a rule and 1 from any other source, and an
// Org ranks 3 unless the model (Ner) found it, when it ranks 1.
constinit const std::array<KindRow, kKindCount> kKindRows = kRows;
constinit const std::array<std::string_view, kKindCount> kKindLabels = column(&KindRow::label);
constinit const std::array<std::string_view, kKindCount> kKindNames = column(&KindRow::name);

// Indexed by Source value, so this order must stay Rule, Dict, Ner, User, Unsure as in the enum;
// source_name reads it without a bounds check.
const std::array<std::string_view, kSourceCount> kSourceNames = {"Rule", "Dict", "Ner", "User",
                                                                 "Unsure"};
// Same rule for Style: index 0 Placeholder, 1 Partial, 2 Stars.
const std::array<std::string_view, kStyleCount> kStyleNames = {"Placeholder", "Partial", "Stars"};

// Linear scan of the 44 labels with exact byte equality, so a label with extra spaces or another
// spelling finds nothing. The failure value 255 lies outside 0..43 and cannot be mistaken for a
// kind.
uint8_t kind_from_label(std::string_view label) {
  for (std::size_t i = 0; i < kKindCount; ++i) {
    if (kKindLabels[i] == label) return static_cast<uint8_t>(i);
  }
  return kNoKind;
}

// Same scan over the variant names, case-sensitive: "BankCard" finds kind 4, "bankcard" finds
// none.
std::optional<Kind> kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kKindCount; ++i) {
    if (kKindNames[i] == name) return static_cast<Kind>(i);
  }
  return std::nullopt;
}

// Reserves all 44, then fills them in enum order, so element i equals kind_from_number(i).
std::vector<Kind> all_kinds() {
  std::vector<Kind> out;
  out.reserve(kKindCount);
  for (std::size_t i = 0; i < kKindCount; ++i) out.push_back(static_cast<Kind>(i));
  return out;
}

}  // namespace ostrel
