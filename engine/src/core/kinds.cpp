#include "core/kinds.h"

namespace ostrel {

const std::array<std::string_view, kKindCount> kKindLabels = {
    "人名",   "手机号",   "座机",     "身份证",   "银行卡",     "邮箱",     "地址",   "车牌",
    "护照",   "机构",     "信用代码", "IP",       "微信号",     "QQ",       "案号",   "编号",
    "网址",   "金额",     "日期",     "数值",     "文号",       "税号",     "发票号", "保单号",
    "病历号", "医保卡号", "车架号",   "发动机号", "不动产证号", "通行证",   "邮编",   "年龄",
    "民族",   "健康信息", "地区",     "品牌",     "域名",       "执业证号", "注册号", "职务",
    "项目",   "产品",     "账号",     "自定义",
};

const std::array<std::string_view, kKindCount> kKindNames = {
    "Person",       "Phone",    "Landline",      "IdNumber",   "BankCard",   "Email",   "Address",
    "LicensePlate", "Passport", "Org",           "CreditCode", "Ip",         "WeChat",  "QQ",
    "CaseNo",       "OtherId",  "Url",           "Money",      "Date",       "Number",  "DocNo",
    "TaxId",        "Invoice",  "Policy",        "MedicalNo",  "SocialCard", "Vin",     "EngineNo",
    "PropertyCert", "Permit",   "Postcode",      "Age",        "Ethnicity",  "Health",  "Region",
    "Brand",        "Domain",   "LawyerLicense", "BizRegNo",   "Position",   "Project", "Product",
    "Account",      "Custom",
};

const std::array<std::string_view, kSourceCount> kSourceNames = {"Rule", "Dict", "Ner", "User",
                                                                 "Unsure"};
const std::array<std::string_view, kStyleCount> kStyleNames = {"Placeholder", "Partial", "Stars"};

uint8_t kind_from_label(std::string_view label) {
  for (std::size_t i = 0; i < kKindCount; ++i) {
    if (kKindLabels[i] == label) return static_cast<uint8_t>(i);
  }
  return kNoKind;
}

std::optional<Kind> kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kKindCount; ++i) {
    if (kKindNames[i] == name) return static_cast<Kind>(i);
  }
  return std::nullopt;
}

std::optional<Source> source_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kSourceCount; ++i) {
    if (kSourceNames[i] == name) return static_cast<Source>(i);
  }
  return std::nullopt;
}

std::optional<Style> style_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kStyleCount; ++i) {
    if (kStyleNames[i] == name) return static_cast<Style>(i);
  }
  return std::nullopt;
}

std::vector<Kind> all_kinds() {
  std::vector<Kind> out;
  out.reserve(kKindCount);
  for (std::size_t i = 0; i < kKindCount; ++i) out.push_back(static_cast<Kind>(i));
  return out;
}

}  // namespace ostrel
