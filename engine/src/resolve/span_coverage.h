// Per-character counts of the spans covering each character, by blocking
// class, so the widening repairs can ask "does another span lie here" in
// time proportional to the widening instead of the length of the list.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/kinds.h"
#include "resolve/steps.h"

namespace ostrel {

class SpanCoverage {
 public:
  enum Class : uint8_t { kNotNested = 1, kPerson = 2, kOtherNested = 4 };
  static constexpr uint8_t kAnyKind = kNotNested | kPerson | kOtherNested;

  SpanCoverage(std::size_t chars, const std::vector<Span>& spans) : cells_(chars, 0) {
    for (const Span& s : spans) add(s);
  }

  void add(const Span& s) { update(s, 1); }
  void remove(const Span& s) { update(s, -1); }

  // Whether a span of one of the classes in `mask` covers a character of
  // [start, end).
  bool any(std::size_t start, std::size_t end, uint8_t mask) const {
    // Two bits per class, so the mask spread over them finds any non-zero count.
    const uint8_t bits = spread(mask);
    for (std::size_t i = start; i < end && i < cells_.size(); ++i) {
      if (cells_[i] & bits) return true;
    }
    return false;
  }

  static int class_of(Kind k) {
    if (!is_nested_kind(k)) return 0;
    return k == Kind::Person ? 1 : 2;
  }

 private:
  // Kept spans start out disjoint and the repairs widen them by a few
  // dozen characters at most, so nearly every character is covered by at
  // most two spans of a class: one byte per character holds two bits per
  // class, and the value 3 sends the exact count of that class to
  // `crowded_`.
  static constexpr uint8_t kCrowded = 3;

  static uint8_t spread(uint8_t mask) {
    uint8_t bits = 0;
    for (int k = 0; k < 3; ++k) {
      if (mask & (1 << k)) bits |= static_cast<uint8_t>(kCrowded << (2 * k));
    }
    return bits;
  }

  void update(const Span& s, int delta) {
    const int k = class_of(s.kind);
    const int shift = 2 * k;
    // A count that stays below kCrowded and was below it changes in place;
    // only the rare crowded characters take the slow road.
    const uint8_t step = static_cast<uint8_t>(1u << shift);
    const uint8_t full = delta > 0 ? 2 : 0;  // the small count that cannot step
    const std::size_t end = std::min(s.end, cells_.size());
    std::size_t i = s.start;
    // Eight characters at a time while every count of the class can step
    // in place: adding, all below 2; removing, all 1 or 2.
    constexpr uint64_t kLow = 0x0101010101010101u;
    for (; i + 8 <= end; i += 8) {
      uint64_t word;
      std::memcpy(&word, cells_.data() + i, 8);
      const uint64_t counts = word >> shift;
      const uint64_t low = counts & kLow;
      const uint64_t high = (counts >> 1) & kLow;
      if (delta > 0 ? high != 0 : ((high & low) != 0 || (high | low) != kLow)) break;
      word = delta > 0 ? word + (kLow << shift) : word - (kLow << shift);
      std::memcpy(cells_.data() + i, &word, 8);
    }
    for (; i < end; ++i) {
      uint8_t& cell = cells_[i];
      const uint8_t small = (cell >> shift) & kCrowded;
      if (small != kCrowded && small != full) {
        cell = static_cast<uint8_t>(delta > 0 ? cell + step : cell - step);
        continue;
      }
      uint32_t count = small;
      if (small == kCrowded) count = crowded_[i][static_cast<std::size_t>(k)];
      count = static_cast<uint32_t>(static_cast<int64_t>(count) + delta);
      uint8_t stored = kCrowded;
      if (count < kCrowded) {
        stored = static_cast<uint8_t>(count);
        if (small == kCrowded) crowded_[i][static_cast<std::size_t>(k)] = 0;
      } else {
        crowded_[i][static_cast<std::size_t>(k)] = count;
      }
      cell = static_cast<uint8_t>((cell & ~(kCrowded << shift)) | (stored << shift));
    }
  }

  std::vector<uint8_t> cells_;
  std::unordered_map<std::size_t, std::array<uint32_t, 3>> crowded_;
};

}  // namespace ostrel
