// The built-in organisation list: well-known names that carry no suffix or
// are known by a short form, found with one multi-pattern matcher.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/kinds.h"
#include "pattern/multi_matcher.h"
#include "text/text_view.h"

namespace ostrel {

// Where a name of a list can begin, asked before the matcher: most
// characters of a Chinese text begin no listed name, and the test here is
// much cheaper than a walk into the matcher. It may say yes where no name
// begins, never no where one does.
class NameStartFilter {
 public:
  NameStartFilter() = default;
  // For names matched ASCII case-insensitively.
  explicit NameStartFilter(const std::vector<std::string>& names);

  bool may_start_at(const unsigned char* p, std::size_t i, std::size_t n) const {
    const unsigned char b = p[i];
    if (b < 0x80) {
      if (byte_[b]) return true;
      return i + 1 < n && has(ascii_pair_, std::size_t{fold(b)} << 8 | fold(p[i + 1]));
    }
    if (b < 0xE0 || b >= 0xF0) return byte_[b];
    if (i + 3 > n) return false;
    const uint32_t c = three_bytes(p + i);
    if (!has(first_char_, c)) return false;
    if (has(first_char_alone_, c)) return true;
    if (i + 6 > n || p[i + 3] < 0xE0 || p[i + 3] >= 0xF0) return false;
    return has(first_two_, pair_key(c, three_bytes(p + i + 3)));
  }

 private:
  static constexpr std::size_t kBits = std::size_t{1} << 16;
  static unsigned char fold(unsigned char b) { return b >= 'A' && b <= 'Z' ? b + 32 : b; }
  // The code point of a three-byte character; equal bytes give equal keys.
  static uint32_t three_bytes(const unsigned char* p) {
    return (uint32_t{p[0]} & 0x0F) << 12 | (uint32_t{p[1]} & 0x3F) << 6 | (uint32_t{p[2]} & 0x3F);
  }
  static std::size_t pair_key(uint32_t first, uint32_t second) {
    return static_cast<std::size_t>(((uint64_t{first} << 16 | second) * 0x9E3779B97F4A7C15ull) >>
                                    48);
  }
  static bool has(const std::vector<uint64_t>& bits, std::size_t k) {
    return (bits[k / 64] >> (k % 64)) & 1;
  }
  static void set(std::vector<uint64_t>& bits, std::size_t k) {
    bits[k / 64] |= uint64_t{1} << (k % 64);
  }

  // Names of one ASCII byte, or beginning with a byte of a two- or
  // four-byte character.
  std::array<bool, 256> byte_{};
  // Longer names beginning with an ASCII byte, by their first two bytes
  // folded to lower case.
  std::vector<uint64_t> ascii_pair_ = std::vector<uint64_t>(kBits / 64, 0);
  // Names beginning with a three-byte character, by that character; those
  // whose second character has three bytes too are also kept by the two
  // (hashed), the others in `first_char_alone_`.
  std::vector<uint64_t> first_char_ = std::vector<uint64_t>(kBits / 64, 0);
  std::vector<uint64_t> first_char_alone_ = std::vector<uint64_t>(kBits / 64, 0);
  std::vector<uint64_t> first_two_ = std::vector<uint64_t>(kBits / 64, 0);
};

struct OrgDictionary {
  // In text order, duplicates kept: a name's index is its pattern number.
  std::vector<std::string> names;
  // Leftmost-longest, ASCII case-insensitive.
  MultiMatcher automaton;
  NameStartFilter starts;
};

// The matches of dict.automaton.for_each(text) in valid UTF-8, in order,
// with the matcher asked only where the filter lets a name begin: those
// that begin from byte `i` to before byte `to`. Gives where the walk goes on
// from, so that a text can be walked a stretch at a time.
template <typename F>
std::size_t for_each_listed_name_between(const OrgDictionary& dict, std::string_view text,
                                         std::size_t i, std::size_t to, F&& f) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  to = std::min(to, n);
  LiteralMatch m;
  while (i < to) {
    if (!dict.starts.may_start_at(p, i, n)) {
      // No name begins inside a character, and the two bytes after a
      // three-byte lead are its own.
      i += p[i] >= 0xE0 && p[i] < 0xF0 ? 3 : 1;
      continue;
    }
    if (!dict.automaton.longest_at(text, i, m)) {
      ++i;
      continue;
    }
    f(static_cast<const LiteralMatch&>(m));
    i = m.end;
  }
  return i;
}

template <typename F>
void for_each_listed_name(const OrgDictionary& dict, std::string_view text, F&& f) {
  for_each_listed_name_between(dict, text, 0, text.size(), f);
}

// The list as written in the source: "|"-separated names, "#" comments.
std::string_view org_dictionary_text();

// Parses the list text and builds the matcher. Callers normally go through
// shared_org_dictionary(), which builds it once per process.
OrgDictionary build_org_dictionary();
const OrgDictionary& shared_org_dictionary();

// The list hits in the view (kind Org, source Dict), in the order the
// matcher reports them, a stretch at a time: each call appends the hits
// that begin before character `to`, going on from where the last call
// stopped.
class OrgDictionaryScan {
 public:
  void run_to(const TextView& view, std::size_t to, std::vector<Span>& out);

 private:
  std::size_t next_byte_ = 0;
};

}  // namespace ostrel
