// Contacts and registration codes: landlines, e-mail addresses, credit
// codes, passports, plates, IP addresses, WeChat and QQ accounts, with the
// shapes scanned by hand rather than by their pattern over the whole text.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "pattern/regex.h"
#include "rules/blocks.h"
#include "rules/start_sets.h"

namespace ostrel {

class PartBlock;

// An e-mail address.
extern const std::string_view EMAIL_PATTERN;

// Calls f for each match of EMAIL_PATTERN in `text`, as Regex::for_each of
// the pattern would, trying it only before each @.
void for_each_email(std::string_view text, const std::function<void(const Match&)>& f);

RuleBlock detect_bracketed_landlines;
RuleBlock detect_emails;
RuleBlock detect_credit_codes;
RuleBlock detect_passports;
RuleBlock detect_plates;
RuleBlock detect_association_plates;
RuleBlock detect_ipv4;
RuleBlock detect_wechat_ids;
RuleBlock detect_qq_numbers;

// The part-wise forms of the blocks.
std::unique_ptr<PartBlock> bracketed_landline_part_block();
std::unique_ptr<PartBlock> email_part_block();
std::unique_ptr<PartBlock> credit_code_part_block();
std::unique_ptr<PartBlock> passport_part_block();
std::unique_ptr<PartBlock> plate_part_block();
std::unique_ptr<PartBlock> association_plate_part_block();
std::unique_ptr<PartBlock> ipv4_part_block();
std::unique_ptr<PartBlock> wechat_id_part_block();
std::unique_ptr<PartBlock> qq_number_part_block();

// The start sets the contact blocks read.
StartSetDef province_chars_set();
StartSetDef ip_points_set();

}  // namespace ostrel
