// Case, document and serial numbers, codes, URLs, names in Latin capitals
// and building runs.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "rules/blocks.h"
#include "rules/match_walk.h"
#include "rules/start_index.h"
#include "rules/start_sets.h"
#include "text/text_view.h"

namespace ostrel {

class PartBlock;

// Capitalised words that never belong to a person name written in
// capitals; one text, words separated by single spaces.
extern const std::string_view CAPITAL_STOP_WORDS;

// Case numbers: （2023）京01民初123号.
extern const std::string_view CASE_NUMBER_PATTERN;
// Where CASE_NUMBER_PATTERN can start, among the positions of its opening
// brackets （ ( 〔 [: where a 1 or a 2 follows, after an optional space.
std::vector<StartPosition> case_number_starts(const TextView& view,
                                              std::span<const StartPosition> open_brackets);

// Issued document numbers (京政发〔2023〕5号) and numbered ones
// (京公字2023第12号).
extern const std::string_view ISSUED_DOCUMENT_PATTERN;
extern const std::string_view NUMBERED_DOCUMENT_PATTERN;
// Where they can start: before a year bracket 〔 [ ［ 【 (or a 字) with a 1
// or a 2 one or two characters after it, through characters that may be
// Han, letters or spaces (Han only) up to the bracket (the 字).
std::vector<StartPosition> issued_document_starts(const StartIndex& starts);
std::vector<StartPosition> numbered_document_starts(const StartIndex& starts);

// A province abbreviation and a long number (粤 440301199001011234), and
// where it can start: at a province whose first digit after it, at most
// five characters on, begins a run of at least twelve digits.
extern const std::string_view PROVINCE_DIGIT_RUN_PATTERN;
std::vector<StartPosition> province_digit_run_starts(const StartIndex& starts);

// Names in Latin capitals (ZHANG SAN), and where they can start: at a run
// of at least two capitals (not after a capital) that ends the run of
// capitals and digits it stands in and is followed by a space and two
// capitals.
extern const std::string_view CAPITAL_NAME_PATTERN;
std::vector<StartPosition> capital_name_starts(const StartIndex& starts);

// Runs of building, unit and room numbers (3号楼2单元501室).
extern const std::string_view BUILDING_RUN_PATTERN;

// The character positions where BUILDING_RUN_PATTERN can start: at the
// first digit of a run of digits that a building word can follow (3号,
// 5-2栋), at up to two letters before it, and up to four characters before
// a 楼 that stands just before one of those.
std::vector<StartPosition> building_run_starts(const StartIndex& starts);

// Calls f(start, end) for the successive matches of the pattern of codes
// [A-Z0-9]++(?:-[A-Z0-9]++)*+ (runs of ASCII capitals and digits joined by
// single hyphens), found from the start index's runs without the pattern.
void for_each_capital_code(const StartIndex& starts,
                           const std::function<void(std::size_t, std::size_t)>& f);

// The character positions of the index's view from which at least `min`
// digits follow.
std::vector<StartPosition> digit_run_starts(const StartIndex& starts, std::size_t min);
// The same for the starts in [from, to) only.
std::vector<StartPosition> digit_run_starts(const StartIndex& starts, std::size_t min,
                                            std::size_t from, std::size_t to);

RuleBlock detect_reference_numbers;

// The part-wise form of the block.
std::unique_ptr<PartBlock> reference_number_part_block();

// The start sets the block reads.
StartSetDef year_bracket_chars_set();
StartSetDef zi_chars_set();
StartSetDef open_bracket_chars_set();
StartSetDef province_digit_runs_set();
StartSetDef case_open_chars_set();
StartSetDef serial_label_starts_set();
StartSetDef courier_starts_set();

}  // namespace ostrel
