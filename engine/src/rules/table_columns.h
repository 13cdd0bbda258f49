// Tables pasted from spreadsheets, Markdown, CSV, and rosters aligned by
// white space: the column-header tests shared with the quantities recogniser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/kinds.h"
#include "rules/blocks.h"

namespace ostrel {

class PartBlock;

// Words that name a column of people.
inline constexpr std::string_view PERSON_ROLE_WORDS[] = {
    "姓名",   "权利人",   "开户人",     "被执行人",   "项目负责人", "联系人", "负责人",
    "申请人", "当事人",   "法定代表人", "持卡人",     "收款人",     "户名",   "户主",
    "法人",   "经营者",   "拟聘人员",   "拟录用人员", "获奖人",     "学生",   "收货人",
    "收件人", "买家姓名", "客户姓名",   "患者",       "家长",       "监护人", "员工",
    "职工",   "被保险人", "投保人",     "借款人",     "经办人",     "审核人", "领款人",
    "签收人", "司机",     "驾驶员",
};

// Words that name an amount column in a delimited table.
inline constexpr std::string_view MONEY_COLUMN_WORDS[] = {
    "工资",     "薪资",       "薪酬",     "奖金",   "绩效",   "加班费",     "津贴",  "补贴",
    "应发",     "实发",       "个税",     "扣款",   "扣除",   "合计",       "金额",  "缴费基数",
    "社保基数", "公积金基数", "累计消费", "赔付",   "退款",   "单价",       "总价",  "货款",
    "个人部分", "单位部分",   "养老",     "医疗(",  "医疗（", "失业",       "工伤",  "生育",
    "公积金(",  "公积金（",   "缴存额",   "缴纳额", "Amount", "Unit Price", "Total",
};

// Words that mark an amount header cell for the quantities recogniser.
inline constexpr std::string_view AMOUNT_HEADER_WORDS[] = {
    "金额", "（元）", "(元)", "元)",  "元）", "价格", "单价", "总价", "报价",
    "费用", "收入",   "支出", "成本", "余额", "工资", "薪资", "薪酬", "奖金",
    "合计", "小计",   "总额", "营收", "利润", "预算", "价款", "货款",
};

// The kind (as its number) of the column headed by `cell`, or kNoKind.
uint8_t classify_column_header(std::string_view cell);

// The shapes of the two messenger accounts: a QQ number is 5 to 11 digits,
// the first not 0; a WeChat account 6 to 20 letters, digits, "_" and "-"
// beginning with a letter, or an id the service gave (wxid_…).
bool is_qq_number(std::u32string_view t);
bool is_wechat_account(std::u32string_view t);

// QQ or WeChat (as its number) when the trimmed cell `t` heads a column of
// those accounts, else kNoKind.
uint8_t classify_messenger_header(std::string_view t);

// Whether `cell` heads a column of people in a white-space roster.
bool is_person_column_header(std::string_view cell);

// One flag per cell: whether the cell heads an amount column.
std::vector<bool> is_amount_header(const std::vector<std::string_view>& cells);
std::vector<bool> is_amount_header(const std::vector<std::string>& cells);

// The table block (detect_table_columns, which walks each line's bytes) as
// it walks every character of every line: what the byte walk must give.
void detect_table_columns_by_chars(const TextView& view, Candidates& out);

// The text of each (start, length) character range of `chars`.
std::vector<std::string> collect_range_texts(
    std::u32string_view chars, const std::vector<std::pair<std::size_t, std::size_t>>& ranges);

RuleBlock detect_table_columns;

// The part-wise form of the block.
std::unique_ptr<PartBlock> table_column_part_block();

}  // namespace ostrel
