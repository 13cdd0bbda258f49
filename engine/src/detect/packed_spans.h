// Spans that only wait, in a third of the space: during detection the
// candidates wait through the second pass, and through a whole resolution
// in case later mentions call for a second one, and on a large text they
// are as large as the text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/kinds.h"

namespace ostrel {

class PackedSpans {
 public:
  explicit PackedSpans(const std::vector<Span>& spans) {
    // A start beyond 32 bits or a span longer than 16 bits (or one ending
    // before it starts) is out of the ordinary; such a list is kept as it
    // is, so that resolution sees exactly what it was given.
    const bool fits = std::all_of(spans.begin(), spans.end(), [](const Span& s) {
      return s.start <= s.end && s.start <= UINT32_MAX && s.end - s.start <= UINT16_MAX;
    });
    if (!fits) {
      wide_ = spans;
      return;
    }
    packed_.reserve(spans.size());
    for (const Span& s : spans) {
      packed_.push_back({static_cast<uint32_t>(s.start), static_cast<uint16_t>(s.end - s.start),
                         static_cast<uint8_t>(s.kind), static_cast<uint8_t>(s.source)});
    }
  }

  // The spans again, with room for `extra` more; this list is empty after.
  std::vector<Span> unpack(std::size_t extra) {
    std::vector<Span> out = std::move(wide_);
    out.reserve(out.size() + packed_.size() + extra);
    for (const Packed& p : packed_) {
      out.push_back({p.start, std::size_t{p.start} + p.length, static_cast<Kind>(p.kind),
                     static_cast<Source>(p.source)});
    }
    std::vector<Packed>().swap(packed_);
    return out;
  }

 private:
  struct Packed {
    uint32_t start;
    uint16_t length;
    uint8_t kind;
    uint8_t source;
  };
  static_assert(sizeof(Packed) == 8);
  std::vector<Packed> packed_;
  std::vector<Span> wide_;
};

}  // namespace ostrel
