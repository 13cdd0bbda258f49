// Placeholder definitions until these blocks are written; each finds nothing.
#include "rules/blocks.h"

namespace ostrel {

void detect_reference_numbers(const TextView&, Candidates&) {}
void detect_masked_values(const TextView&, Candidates&) {}
void detect_table_columns(const TextView&, Candidates&) {}
void detect_rosters(const TextView&, Candidates&) {}
void detect_number_lists(const TextView&, Candidates&) {}
void detect_identifiers(const TextView&, Candidates&) {}
void extend_landlines(const TextView&, Candidates&) {}

}  // namespace ostrel
