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

  SpanCoverage(std::size_t chars, const std::vector<Span>& spans)
      : chars_(chars), cells_((chars + 1) / 2, 0) {
    for (const Span& s : spans) add(s);
  }

  void add(const Span& s) { update(s, true); }
  void remove(const Span& s) { update(s, false); }

  // Whether a span of one of the classes in `mask` covers a character of
  // [start, end).
  bool any(std::size_t start, std::size_t end, uint8_t mask) const {
    for (std::size_t i = start; i < end && i < chars_; ++i) {
      if (cell(i) & mask) return true;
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
  // most one span of a class: half a byte per character holds one bit per
  // class (covered or not), and the exact counts of the rare characters
  // covered twice or more of a class wait in `crowded_` (the count there
  // is 0 for a class covered at most once).
  uint8_t cell(std::size_t i) const { return (cells_[i >> 1] >> (4 * (i & 1))) & 0xF; }

  void update(const Span& s, bool adding) {
    const int k = class_of(s.kind);
    const std::size_t end = std::min(s.end, chars_);
    // Up to sixteen characters at a time, in the eight bytes from the one
    // holding character i, while none of them is covered by the class
    // (adding), or each once (removing, with no character crowded): then
    // only their bits change.
    const uint64_t class_bits = 0x1111111111111111u << k;
    for (std::size_t i = s.start; i < end;) {
      const std::size_t byte = i >> 1;
      const std::size_t window_end = std::min(end, 2 * byte + 16);
      if (byte + 8 <= cells_.size() && (adding || crowded_.empty())) {
        const unsigned from = static_cast<unsigned>(4 * (i - 2 * byte));
        const unsigned to = static_cast<unsigned>(4 * (window_end - 2 * byte));
        const uint64_t range =
            (to == 64 ? ~uint64_t{0} : (uint64_t{1} << to) - 1) & ~((uint64_t{1} << from) - 1);
        const uint64_t bits = class_bits & range;
        uint64_t word;
        std::memcpy(&word, cells_.data() + byte, 8);
        if ((word & bits) == (adding ? 0 : bits)) {
          word ^= bits;
          std::memcpy(cells_.data() + byte, &word, 8);
          i = window_end;
          continue;
        }
      }
      for (; i < window_end; ++i) step(i, k, adding);
    }
  }

  void step(std::size_t i, int k, bool adding) {
    uint8_t& byte = cells_[i >> 1];
    const auto bit = static_cast<uint8_t>(1u << (k + 4 * (i & 1)));
    if (!(byte & bit)) {
      if (adding) byte |= bit;
      return;
    }
    if (crowded_.empty()) {  // a count of one
      if (adding) {
        crowded_[i][static_cast<std::size_t>(k)] = 2;
      } else {
        byte &= static_cast<uint8_t>(~bit);
      }
      return;
    }
    auto crowded = crowded_.find(i);
    uint32_t count = crowded == crowded_.end() ? 1 : std::max<uint32_t>(crowded->second[k], 1);
    count = adding ? count + 1 : count - 1;
    if (count == 0) {
      byte &= static_cast<uint8_t>(~bit);
      return;
    }
    if (count == 1) {
      if (crowded != crowded_.end()) {
        crowded->second[k] = 0;
        if (crowded->second == std::array<uint32_t, 3>{}) crowded_.erase(crowded);
      }
      return;
    }
    crowded_[i][static_cast<std::size_t>(k)] = count;
  }

  std::size_t chars_;
  std::vector<uint8_t> cells_;
  std::unordered_map<std::size_t, std::array<uint32_t, 3>> crowded_;
};

}  // namespace ostrel
