/*
 * Builds the built-in schemes once and hands out copies, id lookups, and the kinds a scheme leaves
 * out. Each scheme takes its id, name, description and style from its row of the text table. Its
 * kinds are the rows of kKindRows whose scheme mask has that scheme's bit set, taken in the kinds
 * table's row order. The built list lives in a function-local static, so builtin_schemes and
 * find_scheme only copy from it and never rebuild it.
 */
#include "core/schemes.h"

#include <algorithm>
#include <array>

namespace ostrel {

namespace {

// One scheme's display texts; the style stays placeholder replacement unless the row names
// another, as the judgment row does.
struct SchemeText {
  std::string_view id;
  std::string_view name;
  std::string_view desc;
  Style style = Style::Placeholder;
};

// In SchemeBit order; which kinds each holds is the kinds table's column.
constexpr std::array<SchemeText, kSchemeCount> kSchemeTexts = {{
    {"general", "通用", "发给 AI 之前用：所有类别都识别，占位符替换，AI 回复后可以还原"},
    {"gov", "公文政务", "请示、报告、总结、干部材料：人员信息、单位、文号、经费和统计数据"},
    {"legal", "法律", "合同、起诉状、代理词：当事人、案号、证照编号、金额、期限和日期"},
    {"judgment", "裁判文书公开",
     "按文书公开的做法：自然人改成「张某」，隐去住址、证件、联系方式、账号、车牌和健康"
     "状况；保留企业名称、金额和日期",
     Style::Partial},
    {"medical", "医疗健康",
     "病历、检查报告、医保材料：患者身份、病历号、医保卡号、年龄和就诊日期；保留诊断和检验"
     "数值供分析"},
    {"finance", "金融保险",
     "信贷、保险、财务材料：账户、税号、发票、保单、理赔病历号、金额和交易日期"},
    {"hr", "人力资源", "简历、劳动合同、薪资表：员工身份、年龄、民族、健康状况、工号、薪资和社保"},
    {"education", "教育", "学生档案、成绩单、招生材料：学生和家长信息、学号、年龄、缴费账号"},
    {"ecommerce", "电商客服", "订单、售后、客服记录：收件人、电话、地址、订单号和支付账号"},
}};

std::vector<Scheme> make_builtin_schemes() {
  std::vector<Scheme> out;
  for (std::size_t i = 0; i < kSchemeCount; ++i) {
    const SchemeText& text = kSchemeTexts[i];
    Scheme scheme{{}, text.id, text.name, text.desc, text.style};
    for (const KindRow& row : kKindRows) {
      // Bit i of a row's mask puts its kind in the i-th scheme: a mask of 0b101 joins general and
      // legal.
      if ((row.schemes >> i) & 1u) scheme.kinds.push_back(row.kind);
    }
    out.push_back(std::move(scheme));
  }
  return out;
}

// Built once: a request's options look their scheme up here.
const std::vector<Scheme>& scheme_list() {
  // Built on the first call only; C++ makes that first initialisation thread-safe, so concurrent
  // requests share one list.
  static const std::vector<Scheme> schemes = make_builtin_schemes();
  return schemes;
}

}  // namespace

std::vector<Scheme> builtin_schemes() {
  // A copy, so a caller may change its own list without touching the cached one.
  return scheme_list();
}

std::optional<Scheme> find_scheme(std::string_view id) {
  for (const Scheme& s : scheme_list()) {
    if (s.id == id) return s;
  }
  return std::nullopt;
}

std::vector<Kind> scheme_disabled_kinds(const Scheme& scheme) {
  std::vector<Kind> out;
  for (Kind k : all_kinds()) {
    // The result follows all_kinds()'s order whatever the order of scheme.kinds.
    if (std::find(scheme.kinds.begin(), scheme.kinds.end(), k) == scheme.kinds.end()) {
      out.push_back(k);
    }
  }
  return out;
}

}  // namespace ostrel
