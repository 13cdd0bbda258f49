// Spans that only wait, in a third of the space: during detection the
// candidates wait through the second pass, and through a whole resolution
// in case later mentions call for a second one, and on a large text they
// are as large as the text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/allocator_policy.h"
#include "core/kinds.h"
#include "resolve/candidate_list.h"

namespace ostrel {

class PackedSpans {
 public:
  PackedSpans() = default;
  explicit PackedSpans(const std::vector<Span>& spans) { append(spans); }

  // Adds spans after those held. A list growing in a few large steps so
  // never holds a large list of Spans and its copy at once.
  void append(const std::vector<Span>& spans) {
    if (!wide_only_ && std::all_of(spans.begin(), spans.end(), PackedSpan::fits)) {
      if (packed_.empty()) packed_.reserve(spans.size());
      for (const Span& s : spans) packed_.push_back(PackedSpan::of(s));
      return;
    }
    // Once one span does not fit, the whole list is kept as it is, so that
    // resolution sees exactly what it was given.
    if (!wide_only_) {
      std::vector<Span> all = unpack(spans.size());
      wide_ = std::move(all);
      wide_only_ = true;
    }
    wide_.insert(wide_.end(), spans.begin(), spans.end());
  }
  // The same, giving the pages of `spans` back as they are read; `spans`
  // is left empty.
  void append(std::vector<Span>&& spans) {
    std::vector<Span> taken = std::move(spans);
    if (wide_only_ || !std::all_of(taken.begin(), taken.end(), PackedSpan::fits)) {
      append(taken);
      return;
    }
    if (packed_.empty()) packed_.reserve(taken.size());
    for (std::size_t i = 0; i < taken.size(); ++i) {
      if (i % kReleaseStep == 0) release_pages(taken.data(), taken.data() + i);
      packed_.push_back(PackedSpan::of(taken[i]));
    }
  }

  // The spans again, with room for `extra` more; this list is empty after.
  std::vector<Span> unpack(std::size_t extra) {
    std::vector<Span> out = std::move(wide_);
    out.reserve(out.size() + packed_.size() + extra);
    unpack_into(out);
    return out;
  }

  // The spans appended to `out`, which should have room for them; this
  // list is empty after.
  void unpack_into(std::vector<Span>& out) {
    out.insert(out.end(), wide_.begin(), wide_.end());
    std::vector<Span>().swap(wide_);
    for (std::size_t i = 0; i < packed_.size(); ++i) {
      if (i % kReleaseStep == 0) release_pages(packed_.data(), packed_.data() + i);
      out.push_back(packed_[i].span());
    }
    std::vector<PackedSpan>().swap(packed_);
    wide_only_ = false;
  }

 private:
  std::vector<PackedSpan> packed_;
  std::vector<Span> wide_;
  bool wide_only_ = false;
};

}  // namespace ostrel
