#include "resolve/candidate_list.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/allocator_policy.h"
#include "resolve/steps.h"

namespace ostrel {

SortedCandidates::SortedCandidates(std::vector<Span>&& spans) {
  std::vector<Span> taken = std::move(spans);
  std::size_t longest = 0;
  bool fit = true;
  for (const Span& s : taken) {
    fit = fit && PackedSpan::fits(s);
    longest = std::max(longest, s.end - s.start);
  }
  if (taken.empty() || !fit) {
    sort_by_priority(taken);
    wide_ = std::move(taken);
    return;
  }
  // The two counting passes of sort_by_priority_counting, the first reading
  // the spans themselves and writing them packed, the second writing the
  // packed list: no pass of its own packs the list first.
  const std::size_t n = taken.size();
  std::vector<std::size_t> next(longest + 2, 0);
  for (const Span& s : taken) ++next[longest - (s.end - s.start) + 1];
  for (std::size_t b = 1; b < next.size(); ++b) next[b] += next[b - 1];
  std::unique_ptr<PackedSpan[]> by_length = std::make_unique_for_overwrite<PackedSpan[]>(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i % kReleaseStep == 0) release_pages(taken.data(), taken.data() + i);
    const Span& s = taken[i];
    by_length[next[longest - (s.end - s.start)]++] = PackedSpan::of(s);
  }
  std::vector<Span>().swap(taken);
  auto priority_of = [](const PackedSpan& p) -> std::size_t {
    return span_priority(static_cast<Kind>(p.kind), static_cast<Source>(p.source));
  };
  std::size_t at[7] = {};
  for (std::size_t i = 0; i < n; ++i) ++at[5 - priority_of(by_length[i]) + 1];
  for (std::size_t b = 1; b < 7; ++b) at[b] += at[b - 1];
  packed_ = std::make_unique_for_overwrite<PackedSpan[]>(n);
  packed_size_ = n;
  for (std::size_t i = 0; i < n; ++i) {
    const PackedSpan& p = by_length[i];
    packed_[at[5 - priority_of(p)]++] = p;
  }
}

void SortedCandidates::release_pages_before(std::size_t i) {
  release_pages(packed_.get(), packed_.get() + i);
  released_ = i;
}

}  // namespace ostrel
