// Places and organisations written in short or local forms: estates, banks,
// tribunals, village groups, labelled addresses, sub-districts.
#pragma once

#include <memory>

#include "rules/blocks.h"
#include "rules/start_sets.h"

namespace ostrel {

class PartBlock;

RuleBlock detect_estates;
RuleBlock detect_bank_branches;
RuleBlock detect_tribunals;
RuleBlock detect_village_groups;
RuleBlock detect_labelled_addresses;
RuleBlock detect_street_communities;

// The part-wise forms of the blocks.
std::unique_ptr<PartBlock> estate_part_block();
std::unique_ptr<PartBlock> bank_branch_part_block();
std::unique_ptr<PartBlock> tribunal_part_block();
std::unique_ptr<PartBlock> village_group_part_block();
std::unique_ptr<PartBlock> labelled_address_part_block();
std::unique_ptr<PartBlock> street_community_part_block();

// The start sets the place blocks read.
StartSetDef estate_ends_set();
StartSetDef village_chars_set();
StartSetDef street_or_road_chars_set();
StartSetDef bank_starts_set();
StartSetDef address_label_starts_set();

}  // namespace ostrel
