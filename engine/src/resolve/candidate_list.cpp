/*
 * Ranks candidates by a priority read from each kind's row, lowered for some sources, then by
 * length. When every candidate fits a PackedSpan, the constructor copies them into packed form,
 * giving back the pages already copied as it goes, then sorts the packed list; otherwise it sorts
 * the wide spans as they are.
 */
#include "resolve/candidate_list.h"

#include <algorithm>
#include <utility>

#include "core/allocator_policy.h"

namespace ostrel {

SpanPriority span_priority(Kind kind, Source source) {
  const KindRow& row = kind_row(kind);
  // Bit number `source` of weaker_sources selects the weaker priority; a clear bit keeps the row's
  // usual one.
  const bool weaker = (row.weaker_sources >> static_cast<uint8_t>(source)) & 1u;
  return weaker ? row.weaker_priority : row.priority;
}

bool span_priority_less(const Span& a, const Span& b) {
  SpanPriority pa = span_priority(a.kind, a.source);
  SpanPriority pb = span_priority(b.kind, b.source);
  if (pa != pb) return pa > pb;
  return a.end - a.start > b.end - b.start;
}

void sort_by_priority(std::vector<Span>& spans) {
  sort_by_priority_counting(
      spans, [](const Span& s) { return s.end - s.start; },
      [](const Span& s) { return span_priority(s.kind, s.source); });
}

SortedCandidates::SortedCandidates(std::vector<Span>&& spans) {
  std::vector<Span> taken = std::move(spans);
  if (taken.empty() || !std::all_of(taken.begin(), taken.end(), PackedSpan::fits)) {
    sort_by_priority(taken);
    wide_ = std::move(taken);
    return;
  }
  packed_.reserve(taken.size());
  for (std::size_t i = 0; i < taken.size(); ++i) {
    // Every kReleaseStep copies, the spans already copied give their pages back; at i of 0 the
    // range is empty.
    if (i % kReleaseStep == 0) release_pages(taken.data(), taken.data() + i);
    packed_.push_back(PackedSpan::of(taken[i]));
  }
  // Frees the wide list before the sort allocates its buffer.
  std::vector<Span>().swap(taken);
  sort_by_priority_counting(
      packed_, [](const PackedSpan& p) { return p.length; },
      [](const PackedSpan& p) {
        return span_priority(static_cast<Kind>(p.kind), static_cast<Source>(p.source));
      });
}

void SortedCandidates::release_pages_before(std::size_t i) {
  release_pages(packed_.data(), packed_.data() + i);
  released_ = i;
}

}  // namespace ostrel
