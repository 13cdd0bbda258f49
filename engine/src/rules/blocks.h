// The blocks of the rule pass, in the order detect_by_rules runs them. Each
// reads the view and appends candidates; none removes or reorders what
// earlier blocks appended (extend_landlines only moves Landline ends).
#pragma once

#include <vector>

#include "core/kinds.h"
#include "text/text_view.h"

namespace ostrel {

class StartIndex;

using Candidates = std::vector<Span>;

// A block of the pass: reads `view` through `starts`, the pass's index of
// that view, and appends its candidates to `out`.
using RuleBlock = void(const TextView& view, const StartIndex& starts, Candidates& out);

RuleBlock detect_digit_runs;           // 1
RuleBlock detect_bracketed_landlines;  // 2
RuleBlock detect_emails;               // 3
RuleBlock detect_credit_codes;         // 4
RuleBlock detect_passports;            // 5
RuleBlock detect_plates;               // 6
RuleBlock detect_association_plates;   // 7
RuleBlock detect_ipv4;                 // 8
RuleBlock detect_wechat_ids;           // 9
RuleBlock detect_qq_numbers;           // 10
RuleBlock detect_addresses;            // 11
RuleBlock detect_labelled_names;       // 12
RuleBlock detect_role_names;           // 13
RuleBlock detect_possessive_names;     // 14
RuleBlock detect_courtesy_names;       // 15
RuleBlock detect_titled_names;         // 16
RuleBlock detect_reference_numbers;    // 17
RuleBlock detect_masked_values;        // 18
RuleBlock detect_table_columns;        // 19
RuleBlock detect_rosters;              // 20
RuleBlock detect_number_lists;         // 21
RuleBlock detect_estates;              // 22
RuleBlock detect_masked_names;         // 23
RuleBlock detect_dotted_names;         // 24
RuleBlock detect_bank_branches;        // 25
RuleBlock detect_tribunals;            // 26
RuleBlock detect_village_groups;       // 27
RuleBlock detect_labelled_addresses;   // 28
RuleBlock detect_street_communities;   // 29
RuleBlock detect_attendance_names;     // 30
RuleBlock detect_identifiers;          // 31
RuleBlock detect_brands_and_domains;   // 32
RuleBlock detect_english;              // 33
RuleBlock detect_quantities;           // 34
RuleBlock extend_landlines;            // 35

}  // namespace ostrel
