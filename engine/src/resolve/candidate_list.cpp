#include "resolve/candidate_list.h"

#include <algorithm>
#include <utility>

#include "core/allocator_policy.h"
#include "resolve/steps.h"

namespace ostrel {

SortedCandidates::SortedCandidates(std::vector<Span>&& spans) {
  std::vector<Span> taken = std::move(spans);
  if (taken.empty() || !std::all_of(taken.begin(), taken.end(), PackedSpan::fits)) {
    sort_by_priority(taken);
    wide_ = std::move(taken);
    return;
  }
  packed_.reserve(taken.size());
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (i % kReleaseStep == 0) release_pages(taken.data(), taken.data() + i);
    packed_.push_back(PackedSpan::of(taken[i]));
  }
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
