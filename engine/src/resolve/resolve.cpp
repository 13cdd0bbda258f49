#include "resolve/resolve.h"

#include <algorithm>
#include <optional>
#include <span>

#include "resolve/candidate_list.h"
#include "resolve/org_filter.h"
#include "resolve/plausibility.h"
#include "resolve/steps.h"
#include "resolve/text_order.h"

namespace ostrel {

// The verdicts are reached in text order (see TextOrder), a dropped
// candidate emptied in place, and the list then closed up in its own order.
// The view's data for candidates a little ahead is fetched early.
void keep_plausible(std::vector<Span>& candidates, const TextView& view, PlausibilityMemo* memo) {
  keep_plausible(candidates, view, memo, TextOrder(candidates, view.size()));
}

void keep_plausible(std::vector<Span>& candidates, const TextView& view, PlausibilityMemo* memo,
                    const TextOrder& order) {
  if (order.size() != candidates.size()) {
    keep_plausible(candidates, view, memo);
    return;
  }
  constexpr std::size_t kNear = 16;
  constexpr std::size_t kFar = 32;
  std::optional<PartStream> stream;
  if (order.by_parts()) stream.emplace(view.chars);
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (stream) stream->step(candidates[order[k]].start);
    if (k + kFar < order.size()) {
      view.offsets.prefetch_char(candidates[order[k + kFar]].start);
    }
    if (k + kNear < order.size()) {
      const Span& ahead = candidates[order[k + kNear]];
      __builtin_prefetch(view.chars.data() + ahead.start);
      view.prefetch_bytes_at(ahead.start);
      if (memo) memo->prefetch(ahead);
    }
    Span& s = candidates[order[k]];
    if (s.start < s.end && !(memo ? memo->plausible(s, view) : is_plausible_span(s, view))) {
      s.end = s.start;
    }
  }
  std::erase_if(candidates, [](const Span& s) { return s.start >= s.end; });
}

namespace {

// The filter is the first step to read an organisation's own text, whose
// place on a large text no cache holds; the list is in text order, but
// organisations lie too far apart for the hardware to fetch ahead, so the
// text of those a few spans on is fetched early.
void keep_org_spans(std::vector<Span>& kept, const TextView& view,
                    std::span<const std::size_t> person_starts) {
  // A smaller text stays in the nearer caches.
  if (view.size() <= TextOrder::kSmallText) {
    std::erase_if(kept, [&](const Span& s) { return !keep_org_span(s, view, person_starts); });
    return;
  }
  constexpr std::size_t kNear = 24;
  constexpr std::size_t kFar = 48;
  std::size_t out = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i + kFar < kept.size() && kept[i + kFar].kind == Kind::Org) {
      view.offsets.prefetch_char(kept[i + kFar].start);
    }
    if (i + kNear < kept.size() && kept[i + kNear].kind == Kind::Org) {
      const Span& ahead = kept[i + kNear];
      if (ahead.start < view.size()) {
        view.prefetch_bytes_at(ahead.start);
      }
    }
    if (keep_org_span(kept[i], view, person_starts)) kept[out++] = kept[i];
  }
  kept.resize(out);
}

}  // namespace

std::vector<Span> resolve_spans(std::vector<Span> candidates, const TextView& view,
                                PlausibilityMemo* memo) {
  // One order serves both walks over the candidates: the cuts in between
  // move a few starts, which only moves where their verdicts are reached.
  TextOrder order;
  prepare_candidates(candidates, view, order);
  cut_org_after_person(candidates, view);
  drop_titles_after_model_names(candidates, view);
  keep_plausible(candidates, view, memo, order);

  // Packed from here to ownership, which frees them as it reads them.
  std::optional<SortedCandidates> sorted(std::in_place, std::move(candidates));
  std::vector<Span> kept;
  {
    // The owner table is the largest thing here; it goes before the
    // repairs build their own.
    OwnerTable owners(view.size());
    kept = claim_characters(*sorted, view, owners);
    sorted.reset();
    // The two extensions only take free characters right after a span, and
    // kept spans are disjoint, so no two of them compete for a character:
    // their order does not matter, and text order keeps memory access local.
    order_by_text(kept, owners);
    extend_internal_units(kept, view, owners);
    extend_address_numbers(kept, view, owners);
  }
  kept = join_adjacent_spans(std::move(kept), view);
  repair_org_and_address_bounds(kept, view);
  drop_nested_spans(kept);
  extend_building_numbers(kept, view);

  std::vector<std::size_t> person_starts;
  for (const Span& s : kept) {
    if (s.kind == Kind::Person) person_starts.push_back(s.start);
  }
  // Nearly always in order already: the list is by start, and only the
  // building repair moves a few starts.
  if (!std::is_sorted(person_starts.begin(), person_starts.end())) {
    std::sort(person_starts.begin(), person_starts.end());
  }
  keep_org_spans(kept, view, person_starts);

  // The widening repairs may leave overlaps, and masking skips a span that
  // starts inside an earlier one whole: make the result disjoint so every
  // found character is masked.
  make_disjoint(kept);
  return kept;
}

}  // namespace ostrel
