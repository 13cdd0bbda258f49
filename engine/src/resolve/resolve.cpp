#include "resolve/resolve.h"

#include <algorithm>

#include "resolve/org_filter.h"
#include "resolve/plausibility.h"
#include "resolve/steps.h"

namespace ostrel {

std::vector<Span> resolve_spans(std::vector<Span> candidates, const TextView& view) {
  // Recognisers promise ranges inside the text; one that breaks the promise
  // loses its candidate here instead of reading past the view.
  std::erase_if(candidates, [&](const Span& s) { return s.start > s.end || s.end > view.size(); });

  fix_party_prefix(candidates, view);
  split_ner_at_tabs(candidates, view);
  trim_spans(candidates, view);
  cut_org_after_person(candidates, view);
  std::erase_if(candidates,
                [&](const Span& s) { return s.start >= s.end || !is_plausible_span(s, view); });

  sort_by_priority(candidates);
  OwnerTable owners(view.size());
  std::vector<Span> kept = claim_characters(candidates, view, owners);
  extend_internal_units(kept, view, owners);
  extend_address_numbers(kept, view, owners);

  order_by_text(kept, owners);
  kept = join_adjacent_spans(std::move(kept), view);
  repair_org_and_address_bounds(kept, view);
  drop_nested_spans(kept);
  extend_building_numbers(kept, view);

  std::vector<std::size_t> person_starts;
  for (const Span& s : kept) {
    if (s.kind == Kind::Person) person_starts.push_back(s.start);
  }
  std::sort(person_starts.begin(), person_starts.end());
  std::erase_if(kept, [&](const Span& s) { return !keep_org_span(s, view, person_starts); });

  // The widening repairs may leave overlaps, and masking skips a span that
  // starts inside an earlier one whole: make the result disjoint so every
  // found character is masked.
  make_disjoint(kept);
  return kept;
}

}  // namespace ostrel
