// Words next to person names, shared by the name rules and span
// resolution. Titles and forms of address follow a surname or a name (王经理,
// 张明老师): the titled-name rule reads a surname with one of the first two
// lists as a name; span resolution cuts any of them off the end of a
// model's name and drops a rule's surname-and-title reading of a model
// name's last character.
#pragma once

#include <array>
#include <string_view>

namespace ostrel {

// Titles after a frequent surname (COMMON_SURNAMES), "|"-separated.
inline constexpr std::string_view COMMON_SURNAME_TITLES =
    "总|董|经理|师傅|律师|医生|老师|主任|局长|处长|科长|书记|工|警官|会计|大夫|教授|博士|"
    "姐|哥|先生|女士|小姐|同志|阿姨|法官|检察官";
// Titles after any surname.
inline constexpr std::string_view SURNAME_TITLES =
    "部长|行长|院长|校长|所长|镇长|乡长|厂长|站长|组长|队长|股长|馆长|护士长|主管|总监|老板|"
    "大姐|奶奶|爷爷|会长|社长|董事长|经理|主任|律师|医生|老师|师傅|大爷|大妈|大娘|主席|哥|姐";
// Words that follow a full name but, after a bare surname, begin too many
// other readings for the rule (王总经理 is 王总, 王同学们).
inline constexpr std::string_view FULL_NAME_TITLES = "总经理|同学|护士|秘书|助理";

// Words whose first character could end a given name but begins the word
// after it (业主唐然家漏水, 转给庞英处理, 在古国召开, 审判员熊克独任审理,
// 委托人金名现委托, 收款人安磊汇出): a name of three or more characters that runs into one
// ends before it.
inline constexpr std::array<std::u32string_view, 22> WORDS_AFTER_NAMES = {
    U"处理", U"处置", U"办理", U"家里", U"家中", U"家门", U"家楼", U"家漏",
    U"家附", U"召开", U"举行", U"独任", U"现委", U"现任", U"现住", U"现居",
    U"汇出", U"汇入", U"汇款", U"转账", U"付款", U"收款"};

// Words after the place of a meeting (在旧金山召开).
inline constexpr std::array<std::u32string_view, 2> MEETING_WORDS = {U"召开", U"举行"};

}  // namespace ostrel
