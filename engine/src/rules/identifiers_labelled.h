// Identifiers announced by a label, vehicle identification numbers, property
// titles, ages, ethnic groups and health information.
#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/kinds.h"
#include "pattern/regex.h"
#include "rules/blocks.h"
#include "rules/start_sets.h"

namespace ostrel {

class PartBlock;

// One row of the labelled-identifier table.
struct IdRule {
  std::string_view keywords;  // alternatives separated by "|"
  std::string_view value;     // pattern of the value
  Kind kind;
};

inline constexpr IdRule ID_RULES[] = {
    {"纳税人识别号|税务登记号|税号", "[0-9A-Z]{15,20}", Kind::TaxId},
    {"发票代码|发票号码|发票号|票据代码|票据号码|电子票据代码|电子票据号码", R"(\d{8,20})",
     Kind::Invoice},
    {"保单号|保险单号|投保单号|保单编号|保险合同号", R"([0-9A-Za-z][0-9A-Za-z\-]{7,29})",
     Kind::Policy},
    {"病历号|病案号|住院号|门诊号|就诊号|就诊卡号|诊疗卡号|检查号|检验号|影像号|CT号|MRI号|MR号|"
     "X线号|超声号|放射号|病理号",
     R"([0-9A-Za-z][0-9A-Za-z\-]{3,19})", Kind::MedicalNo},
    {"医保卡号|社保卡号|医保号|社保号|医疗保险号|社会保障号|社会保障卡号|医保编号|社保电脑号|"
     "电脑号",
     "[0-9A-Za-z]{6,24}", Kind::SocialCard},
    {"车架号|车辆识别代号|车辆识别号|VIN码|VIN", "[A-HJ-NPR-Z0-9]{17}", Kind::Vin},
    {"发动机号|发动机号码|电动机号", R"([0-9A-Za-z][0-9A-Za-z\-]{4,19})", Kind::EngineNo},
    {"港澳通行证|往来港澳通行证|台湾通行证|往来台湾通行证|台胞证|回乡证|通行证号|通行证",
     R"([CHMLTcj]?\d{8,10}|[A-Z]\d{8})", Kind::Permit},
    {"邮编|邮政编码", R"(\d{6})", Kind::Postcode},
    {"执业证号|律师执业证号|执业证书号|执业证编号|律师证号", R"(\d{17}|[0-9A-Za-z]{8,20})",
     Kind::LawyerLicense},
    {"工商注册号|注册号", R"(\d{15}|\d{13})", Kind::BizRegNo},
    {"房产证号|房屋所有权证号|不动产权证号|不动产证号|土地证号",
     R"([\p{Han}0-9A-Za-z（）()〔〕\-]{6,40}?号|[0-9A-Za-z\-]{6,30})", Kind::PropertyCert},
};

// The 56 ethnic groups, without the closing 族.
inline constexpr std::string_view ETHNIC_GROUPS[] = {
    "汉",     "蒙古",   "回",       "藏",     "维吾尔",   "苗",   "彝",     "壮",
    "布依",   "朝鲜",   "满",       "侗",     "瑶",       "白",   "土家",   "哈尼",
    "哈萨克", "傣",     "黎",       "傈僳",   "佤",       "畲",   "高山",   "拉祜",
    "水",     "东乡",   "纳西",     "景颇",   "柯尔克孜", "土",   "达斡尔", "仫佬",
    "羌",     "布朗",   "撒拉",     "毛南",   "仡佬",     "锡伯", "阿昌",   "普米",
    "塔吉克", "怒",     "乌孜别克", "俄罗斯", "鄂温克",   "德昂", "保安",   "裕固",
    "京",     "塔塔尔", "独龙",     "鄂伦春", "赫哲",     "门巴", "珞巴",   "基诺",
};

// Endings of a disease name after a verb of diagnosis.
inline constexpr std::string_view DISEASE_ENDINGS[] = {
    "综合征", "综合症", "障碍", "感染",   "梗死", "梗塞", "骨折", "阳性", "中风",
    "偏瘫",   "瘫痪",   "残疾", "携带者", "症",   "病",   "癌",   "瘤",   "炎",
};

// Whether `text` is a plausible vehicle identification number: 17 capitals
// and digits (no I, O, Q) with a valid check character in position 9, at
// least one letter and at least five digits.
bool check_vin(std::string_view text);

// The labelled-identifier table compiled in row order (value = group 1);
// built on first use and shared. Each pattern begins with \G, so it matches
// only at the offset a search starts from: the rows are tried only where one
// of their keywords can begin.
const std::vector<std::pair<Regex, Kind>>& build_id_rule_table();

RuleBlock detect_identifiers;

// The part-wise form of the block.
std::unique_ptr<PartBlock> identifier_part_block();

// The start sets the block reads.
StartSetDef id_label_firsts_set();
StartSetDef ethnic_group_firsts_set();
StartSetDef diagnosis_label_starts_set();
StartSetDef diagnosis_verb_starts_set();

}  // namespace ostrel
