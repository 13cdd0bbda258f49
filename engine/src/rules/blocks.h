// The blocks of the rule pass, in the order detect_by_rules runs them. Each
// reads the view and appends candidates; none removes or reorders what
// earlier blocks appended (extend_landlines only moves Landline ends).
#pragma once

#include <vector>

#include "core/kinds.h"
#include "text/text_view.h"

namespace ostrel {

using Candidates = std::vector<Span>;

void detect_digit_runs(const TextView& view, Candidates& out);           // 1
void detect_bracketed_landlines(const TextView& view, Candidates& out);  // 2
void detect_emails(const TextView& view, Candidates& out);               // 3
void detect_credit_codes(const TextView& view, Candidates& out);         // 4
void detect_passports(const TextView& view, Candidates& out);            // 5
void detect_plates(const TextView& view, Candidates& out);               // 6
void detect_association_plates(const TextView& view, Candidates& out);   // 7
void detect_ipv4(const TextView& view, Candidates& out);                 // 8
void detect_wechat_ids(const TextView& view, Candidates& out);           // 9
void detect_qq_numbers(const TextView& view, Candidates& out);           // 10
void detect_addresses(const TextView& view, Candidates& out);            // 11
void detect_labelled_names(const TextView& view, Candidates& out);       // 12
void detect_role_names(const TextView& view, Candidates& out);           // 13
void detect_possessive_names(const TextView& view, Candidates& out);     // 14
void detect_courtesy_names(const TextView& view, Candidates& out);       // 15
void detect_titled_names(const TextView& view, Candidates& out);         // 16
void detect_reference_numbers(const TextView& view, Candidates& out);    // 17
void detect_masked_values(const TextView& view, Candidates& out);        // 18
void detect_table_columns(const TextView& view, Candidates& out);        // 19
void detect_rosters(const TextView& view, Candidates& out);              // 20
void detect_number_lists(const TextView& view, Candidates& out);         // 21
void detect_estates(const TextView& view, Candidates& out);              // 22
void detect_masked_names(const TextView& view, Candidates& out);         // 23
void detect_dotted_names(const TextView& view, Candidates& out);         // 24
void detect_bank_branches(const TextView& view, Candidates& out);        // 25
void detect_tribunals(const TextView& view, Candidates& out);            // 26
void detect_village_groups(const TextView& view, Candidates& out);       // 27
void detect_labelled_addresses(const TextView& view, Candidates& out);   // 28
void detect_street_communities(const TextView& view, Candidates& out);   // 29
void detect_attendance_names(const TextView& view, Candidates& out);     // 30
void detect_identifiers(const TextView& view, Candidates& out);          // 31
void detect_brands_and_domains(const TextView& view, Candidates& out);   // 32
void detect_english(const TextView& view, Candidates& out);              // 33
void detect_quantities(const TextView& view, Candidates& out);           // 34
void extend_landlines(const TextView& view, Candidates& out);            // 35

}  // namespace ostrel
