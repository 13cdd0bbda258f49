// The patterns of the Office readers, each compiled once in its own cell.
// The tag patterns (text runs, rows, cells, shared strings, phonetic runs,
// text elements) define what the hand scanners of tag_scan.h match; the
// readers walk those scanners, which give the same matches in linear time,
// and the tests hold the scanners to these patterns on random markup.
#pragma once

#include "pattern/regex.h"

namespace ostrel {

const Regex& word_part_regex();
const Regex& word_text_regex();
const Regex& slide_part_regex();
const Regex& slide_text_regex();
const Regex& entity_regex();

const Regex& shared_string_item_regex();
const Regex& phonetic_run_regex();
const Regex& text_element_regex();
const Regex& worksheet_part_regex();
const Regex& row_regex();
const Regex& cell_regex();
const Regex& cell_attribute_regex();
const Regex& cell_value_regex();

}  // namespace ostrel
