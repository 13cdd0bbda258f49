// Chinese person names where the surroundings make one likely: after a
// field label or a role word, before a possessive contact word, with a
// courtesy word or a title.
#pragma once

#include <memory>

#include "rules/blocks.h"
#include "rules/start_sets.h"

namespace ostrel {

class PartBlock;

RuleBlock detect_labelled_names;
RuleBlock detect_role_names;
RuleBlock detect_possessive_names;
RuleBlock detect_courtesy_names;
RuleBlock detect_titled_names;

// The part-wise forms of the blocks.
std::unique_ptr<PartBlock> labelled_name_part_block();
std::unique_ptr<PartBlock> role_name_part_block();
std::unique_ptr<PartBlock> possessive_name_part_block();
std::unique_ptr<PartBlock> courtesy_name_part_block();
std::unique_ptr<PartBlock> titled_name_part_block();

// The start sets the name blocks read.
StartSetDef name_label_firsts_set();
StartSetDef role_word_firsts_set();
StartSetDef contact_word_firsts_set();
StartSetDef title_firsts_set();
StartSetDef name_marks_set();

}  // namespace ostrel
