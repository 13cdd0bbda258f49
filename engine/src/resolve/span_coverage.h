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
    std::size_t i = s.start;
    // Sixteen characters at a time while none is covered by the class
    // (adding), or each once (removing, with no character crowded): only
    // their bits change.
    const uint64_t bits = 0x1111111111111111u << k;
    for (; i < end && (i & 15) != 0; ++i) step(i, k, adding);
    for (; i + 16 <= end && (adding || crowded_.empty()); i += 16) {
      uint64_t word;
      std::memcpy(&word, cells_.data() + i / 2, 8);
      if ((word & bits) != (adding ? 0 : bits)) break;
      word ^= bits;
      std::memcpy(cells_.data() + i / 2, &word, 8);
    }
    for (; i < end; ++i) step(i, k, adding);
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
