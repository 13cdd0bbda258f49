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

  SpanCoverage(std::size_t chars, const std::vector<Span>& spans) {
    for (auto& c : counts_) c.assign(chars, 0);
    for (const Span& s : spans) add(s);
  }

  void add(const Span& s) { update(s, 1); }
  void remove(const Span& s) { update(s, -1); }

  // Whether a span of one of the classes in `mask` covers a character of
  // [start, end).
  bool any(std::size_t start, std::size_t end, uint8_t mask) const {
    for (int c = 0; c < 3; ++c) {
      if (!(mask & (1 << c))) continue;
      for (std::size_t i = start; i < end && i < counts_[c].size(); ++i) {
        if (counts_[c][i] > 0) return true;
      }
    }
    return false;
  }

  static int class_of(Kind k) {
    if (!is_nested_kind(k)) return 0;
    return k == Kind::Person ? 1 : 2;
  }

 private:
  void update(const Span& s, int32_t delta) {
    std::vector<int32_t>& c = counts_[class_of(s.kind)];
    for (std::size_t i = s.start; i < s.end && i < c.size(); ++i) c[i] += delta;
  }

  std::array<std::vector<int32_t>, 3> counts_;
};

}  // namespace ostrel
