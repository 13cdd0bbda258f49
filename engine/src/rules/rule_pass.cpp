#include "rules/rule_pass.h"

#include "rules/blocks.h"
#include "rules/start_index.h"

namespace ostrel {

std::vector<Span> detect_by_rules(const TextView& view, std::size_t expected) {
  // The order is part of the behaviour: resolution sorts stably, so among
  // candidates of equal priority and length the earlier block wins.
  using Block = void (*)(const TextView&, Candidates&);
  static constexpr Block kBlocks[] = {
      detect_digit_runs,         detect_bracketed_landlines, detect_emails,
      detect_credit_codes,       detect_passports,           detect_plates,
      detect_association_plates, detect_ipv4,                detect_wechat_ids,
      detect_qq_numbers,         detect_addresses,           detect_labelled_names,
      detect_role_names,         detect_possessive_names,    detect_courtesy_names,
      detect_titled_names,       detect_reference_numbers,   detect_masked_values,
      detect_table_columns,      detect_rosters,             detect_number_lists,
      detect_estates,            detect_masked_names,        detect_dotted_names,
      detect_bank_branches,      detect_tribunals,           detect_village_groups,
      detect_labelled_addresses, detect_street_communities,  detect_attendance_names,
      detect_identifiers,        detect_brands_and_domains,  detect_english,
      detect_quantities,         extend_landlines,
  };
  Candidates out;
  if (view.size() == 0) return out;
  out.reserve(expected);
  // One walk lists where the blocks' label, anchor and province sets stand.
  const StartIndex starts(view);
  const StartIndexScope scope(starts);
  for (Block block : kBlocks) block(view, out);
  return out;
}

}  // namespace ostrel
