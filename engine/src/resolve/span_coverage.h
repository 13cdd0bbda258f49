// Per-character counts of the spans covering each character, by blocking
// class, so the widening repairs can ask "does another span lie here" in
// time proportional to the widening instead of the length of the list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/kinds.h"
#include "resolve/steps.h"

namespace ostrel {

class SpanCoverage {
 public:
  enum Class : uint8_t { kNotNested = 1, kPerson = 2, kOtherNested = 4 };
  static constexpr uint8_t kAnyKind = kNotNested | kPerson | kOtherNested;

  SpanCoverage(std::size_t chars, const std::vector<Span>& spans) : counts_(chars) {
    for (const Span& s : spans) add(s);
  }

  void add(const Span& s) { update(s, 1); }
  void remove(const Span& s) { update(s, -1); }

  // Whether a span of one of the classes in `mask` covers a character of
  // [start, end).
  bool any(std::size_t start, std::size_t end, uint8_t mask) const {
    for (std::size_t i = start; i < end && i < counts_.size(); ++i) {
      const Counts& c = counts_[i];
      for (int k = 0; k < 3; ++k) {
        if ((mask & (1 << k)) && c.by_class[k] > 0) return true;
      }
    }
    return false;
  }

  static int class_of(Kind k) {
    if (!is_nested_kind(k)) return 0;
    return k == Kind::Person ? 1 : 2;
  }

 private:
  // Kept spans start out disjoint and the repairs widen them by a few
  // dozen characters at most, so a character is covered by few spans and
  // 16 bits per class are plenty.
  struct Counts {
    std::array<uint16_t, 3> by_class{};
  };

  void update(const Span& s, int delta) {
    const int k = class_of(s.kind);
    for (std::size_t i = s.start; i < s.end && i < counts_.size(); ++i) {
      counts_[i].by_class[k] = static_cast<uint16_t>(counts_[i].by_class[k] + delta);
    }
  }

  std::vector<Counts> counts_;
};

}  // namespace ostrel
