// The candidates of one resolution from priority order to ownership. A
// Span takes 24 bytes; here a candidate takes 8 where it fits (start below
// 2^32, at most 65,535 characters long), and ownership, which reads the
// list once from front to back, gives the pages it has read back to the
// system as it goes, so the kept list grows into the room they leave. On a
// large text the candidates are as large as the text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/kinds.h"

namespace ostrel {

// A span in 8 bytes, for the large lists of candidates that only wait or
// are read once in order.
struct PackedSpan {
  uint32_t start;
  uint16_t length;
  uint8_t kind;
  uint8_t source;

  // A start beyond 32 bits, a span longer than 16 bits or one ending before
  // it starts does not fit; a list holding one is kept as it is.
  static bool fits(const Span& s) {
    return s.start <= s.end && s.start <= UINT32_MAX && s.end - s.start <= UINT16_MAX;
  }
  static PackedSpan of(const Span& s) {
    return {static_cast<uint32_t>(s.start), static_cast<uint16_t>(s.end - s.start),
            static_cast<uint8_t>(s.kind), static_cast<uint8_t>(s.source)};
  }
  Span span() const {
    return Span{start, std::size_t{start} + length, static_cast<Kind>(kind),
                static_cast<Source>(source)};
  }
};
static_assert(sizeof(PackedSpan) == 8);

// 0 to 5; higher claims characters first.
using SpanPriority = uint8_t;
SpanPriority span_priority(Kind kind, Source source);
// Higher priority first, then longer first; equal on both gives false.
bool span_priority_less(const Span& a, const Span& b);
// Stable sort by span_priority_less, in linear time.
void sort_by_priority(std::vector<Span>& spans);

// Candidates between two page releases of a list read once in order.
inline constexpr std::size_t kReleaseStep = std::size_t{1} << 16;

// Stable order by (higher priority, then longer) in two counting passes,
// the minor key first: the order of a stable sort by span_priority_less,
// in linear time. `length_of` and `priority_of` (0 to 5) read an item.
template <class T, class LengthOf, class PriorityOf>
void sort_by_priority_counting(std::vector<T>& items, LengthOf length_of, PriorityOf priority_of) {
  if (items.size() < 2) return;
  std::size_t longest = 0;
  for (const T& x : items) longest = std::max<std::size_t>(longest, length_of(x));
  // The first pass writes into the buffer and the second back into the
  // list, so the buffer is never read before it is written: it is not
  // cleared first.
  const std::unique_ptr<T[]> buffer = std::make_unique_for_overwrite<T[]>(items.size());
  auto counting_pass = [](const T* from, const T* to, T* out, std::size_t buckets, auto bucket_of) {
    std::vector<std::size_t> next(buckets + 1, 0);
    for (const T* x = from; x != to; ++x) ++next[bucket_of(*x) + 1];
    for (std::size_t b = 1; b <= buckets; ++b) next[b] += next[b - 1];
    for (const T* x = from; x != to; ++x) out[next[bucket_of(*x)]++] = *x;
  };
  T* const first = items.data();
  T* const last = first + items.size();
  counting_pass(first, last, buffer.get(), longest + 1,
                [&](const T& x) -> std::size_t { return longest - length_of(x); });
  counting_pass(buffer.get(), buffer.get() + items.size(), first, 6,
                [&](const T& x) -> std::size_t { return 5 - priority_of(x); });
}

class SortedCandidates {
 public:
  // Takes the candidates (`spans` is left empty) and puts them in the
  // order of sort_by_priority.
  explicit SortedCandidates(std::vector<Span>&& spans);

  std::size_t size() const { return packed_.empty() ? wide_.size() : packed_.size(); }
  Span operator[](std::size_t i) const { return packed_.empty() ? wide_[i] : packed_[i].span(); }
  // The candidates before `i` are not read again.
  void release_before(std::size_t i) {
    if (!packed_.empty() && i >= released_ + kReleaseStep) release_pages_before(i);
  }

 private:
  void release_pages_before(std::size_t i);

  std::vector<PackedSpan> packed_;
  std::vector<Span> wide_;  // when some candidate does not fit
  std::size_t released_ = 0;
};

}  // namespace ostrel
