// CMaps read from PDF streams: the code-space ranges that split a string
// into codes, and the bfchar and bfrange entries of a ToUnicode map. The
// parser never fails: what it cannot read it skips, within fixed bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ostrel {

struct CodeSpaceRange {
  int bytes = 0;  // 1 to 4
  uint8_t lo[4] = {};
  uint8_t hi[4] = {};
};

class UnicodeCMap {
 public:
  // At most this many codes (ranges expanded) and code-space ranges are
  // kept from one map.
  static constexpr std::size_t kMaxEntries = 1 << 18;
  static constexpr std::size_t kMaxRanges = 1 << 12;

  // `allowance` is shared by all maps of one document: each kept code takes
  // one, and nothing is kept once it is used up.
  static UnicodeCMap parse(std::string_view text, std::size_t& allowance);

  bool has_code_space() const { return !spaces_.empty(); }
  // The length of the code at the start of `bytes` by the code-space ranges;
  // `defined` is false when no range matched (the code is then as long as
  // the shortest range). Needs at least one byte.
  int code_length(std::string_view bytes, bool& defined) const;
  // The text of a code of `length` bytes, or nothing.
  const std::u32string* lookup(uint32_t code, int length) const;
  bool empty() const { return chars_.empty(); }

 private:
  void define(uint32_t code, int length, std::u32string text, std::size_t& allowance);

  static uint64_t key(uint32_t code, int length) {
    return (static_cast<uint64_t>(length) << 32) | code;
  }

  std::vector<CodeSpaceRange> spaces_;
  std::unordered_map<uint64_t, std::u32string> chars_;
};

// UTF-16BE bytes as characters; unpaired surrogates are dropped.
std::u32string utf16be_to_chars(std::string_view bytes, std::size_t max_chars);

}  // namespace ostrel
