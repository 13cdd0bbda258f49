// Placeholder definitions until these blocks are written; each finds nothing.
#include "rules/blocks.h"

namespace ostrel {

// Each of these blocks takes a view and the candidate list and returns at once, leaving the list
// as it was, so a pass that calls them gains no candidates from them. Their parameters are left
// unnamed because no body reads them. Unlike detect_table_columns, none of them is handed a
// StartIndex.
void detect_bracketed_landlines(const TextView&, Candidates&) {}
void detect_emails(const TextView&, Candidates&) {}
void detect_credit_codes(const TextView&, Candidates&) {}
void detect_passports(const TextView&, Candidates&) {}
void detect_plates(const TextView&, Candidates&) {}
void detect_association_plates(const TextView&, Candidates&) {}
void detect_ipv4(const TextView&, Candidates&) {}
void detect_wechat_ids(const TextView&, Candidates&) {}
void detect_qq_numbers(const TextView&, Candidates&) {}
void detect_addresses(const TextView&, Candidates&) {}
void detect_labelled_names(const TextView&, Candidates&) {}
void detect_role_names(const TextView&, Candidates&) {}
void detect_possessive_names(const TextView&, Candidates&) {}
void detect_courtesy_names(const TextView&, Candidates&) {}
void detect_titled_names(const TextView&, Candidates&) {}
void detect_estates(const TextView&, Candidates&) {}
void detect_masked_names(const TextView&, Candidates&) {}
void detect_dotted_names(const TextView&, Candidates&) {}
void detect_bank_branches(const TextView&, Candidates&) {}
void detect_tribunals(const TextView&, Candidates&) {}
void detect_village_groups(const TextView&, Candidates&) {}
void detect_labelled_addresses(const TextView&, Candidates&) {}
void detect_street_communities(const TextView&, Candidates&) {}
void detect_attendance_names(const TextView&, Candidates&) {}

}  // namespace ostrel
