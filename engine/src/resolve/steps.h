// The steps of span resolution, in the order resolve_spans runs them:
// candidate repairs, plausibility, priority order and character ownership,
// then the extensions, joins, boundary repairs and thinning of kept spans.
// Exposed for tests; callers outside resolution use resolve_spans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/kinds.h"
#include "resolve/owner_table.h"
#include "text/text_view.h"

namespace ostrel {

class PlausibilityMemo;
class SortedCandidates;
class TextOrder;

// Kinds that a longer span may swallow and that never block a widening.
constexpr bool is_nested_kind(Kind k) {
  return k == Kind::Person || k == Kind::Address || k == Kind::Org || k == Kind::Number ||
         k == Kind::Region;
}

// Function-word characters that end a name when walking over characters.
inline constexpr std::u32string_view BOUNDARY_FUNCTION_CHARS =
    U"的是在和与及或说给了把被让从到至往来去于向对为由经将";

constexpr bool is_boundary_function_char(char32_t c) {
  return c != 0 && BOUNDARY_FUNCTION_CHARS.find(c) != std::u32string_view::npos;
}

// ---- Ownership (the priority order is candidate_list.h's) ----

// Owner indices in [start, end), one entry per owned character, in order;
// `out` is cleared first.
void owners_in_range(const OwnerTable& table, std::size_t start, std::size_t end,
                     std::vector<int32_t>& out);

// Builds the kept list from candidates sorted by span_priority_less:
// merges, the longest free run, and free address pieces.
std::vector<Span> claim_characters(const std::vector<Span>& sorted, const TextView& view,
                                   OwnerTable& table);
// The same from the packed list, whose memory goes as it is read.
std::vector<Span> claim_characters(SortedCandidates& sorted, const TextView& view,
                                   OwnerTable& table);

// Stable sort by start (a no-op on a sorted list).
void sort_by_start(std::vector<Span>& spans);

// Puts the kept list of the ownership step in order of start and renumbers
// the owner table to match, in time linear in the text.
void order_by_text(std::vector<Span>& kept, OwnerTable& table);

// ---- Repairs of raw candidates ----

void fix_party_prefix(std::vector<Span>& spans, const TextView& view);
void split_ner_at_tabs(std::vector<Span>& spans, const TextView& view);
// Drops a rule's surname-and-title reading (通老师) whose surname is the last
// character of a name the model found (高梁通).
void drop_titles_after_model_names(std::vector<Span>& spans, const TextView& view);
void trim_spans(std::vector<Span>& spans, const TextView& view);
// On trimmed candidates: a name or a count that takes one character across
// a line's end or a tab is emptied, an amount or a date loses the character.
void cut_stray_edge_chars(std::vector<Span>& spans, const TextView& view);
// Drops candidates outside the text (a recogniser that breaks its promise
// loses its candidate instead of reading past the view), then the three
// repairs above and the cut of stray edge characters in one pass over the
// list: the same as running them one after the other.
void prepare_candidates(std::vector<Span>& spans, const TextView& view);
// The same, leaving in `order` a TextOrder of the prepared list.
void prepare_candidates(std::vector<Span>& spans, const TextView& view, TextOrder& order);
void cut_org_after_person(std::vector<Span>& spans, const TextView& view);
// Drops empty and implausible candidates, keeping the order; verdicts come
// from `memo` when there is one.
void keep_plausible(std::vector<Span>& candidates, const TextView& view, PlausibilityMemo* memo);
// The same, with the verdicts reached in `order`, any order of the list's
// indices: the verdicts do not depend on it.
void keep_plausible(std::vector<Span>& candidates, const TextView& view, PlausibilityMemo* memo,
                    const TextOrder& order);

// ---- Passes over the kept list ----

void extend_internal_units(std::vector<Span>& kept, const TextView& view, OwnerTable& table);
void extend_address_numbers(std::vector<Span>& kept, const TextView& view, const OwnerTable& table);
std::vector<Span> join_adjacent_spans(std::vector<Span> kept, const TextView& view);
void repair_org_and_address_bounds(std::vector<Span>& kept, const TextView& view);
void drop_nested_spans(std::vector<Span>& spans);
void extend_building_numbers(std::vector<Span>& spans, const TextView& view);
// Makes a list sorted by start pairwise disjoint: a span overlapping an
// earlier one starts where that one ends, or goes when nothing is left.
void make_disjoint(std::vector<Span>& spans);

}  // namespace ostrel
