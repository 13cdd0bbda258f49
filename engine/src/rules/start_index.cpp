#include "rules/start_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "rules/quantities_scan.h"
#include "rules/start_sets.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

constexpr char32_t kPlane = 0x10000;

// Below this many characters the lists grow as they are filled.
constexpr std::size_t kSampledSize = std::size_t{1} << 16;
constexpr std::size_t kSampleWindows = 64;
constexpr std::size_t kSampleWidth = 512;

// The sets of character c at position i that keep it (the filters asked).
inline uint32_t kept_sets(const StartSetTable& r, uint32_t sets, std::u32string_view chars,
                          std::size_t i) {
  for (uint32_t f = sets & r.filtered; f != 0; f &= f - 1) {
    const int k = std::countr_zero(f);
    if (!r.filters[static_cast<std::size_t>(k)](chars, i)) sets &= ~(uint32_t{1} << k);
  }
  return sets;
}

}  // namespace

StartSetTable build_start_set_table(std::span<const StartSetMaker, kStartSetCount> makers) {
  StartSetTable built;
  built.table.assign(kPlane, 0);
  for (std::size_t bit = 0; bit < kStartSetCount; ++bit) {
    const StartSetDef set = makers[bit]();
    const uint32_t mask = uint32_t{1} << bit;
    for (char32_t c : set.chars) {
      if (c >= kPlane) {
        std::fprintf(stderr, "start set %zu holds U+%X beyond the plane\n", bit,
                     static_cast<unsigned>(c));
        std::abort();
      }
      built.table[c] |= mask;
    }
    built.filters[bit] = set.keep;
    if (set.keep != nullptr) built.filtered |= mask;
    if (set.dense) built.dense |= mask;
  }
  return built;
}

// Every character of the plane with a quantity_start_class.
StartSetDef quantity_chars_set() {
  std::u32string chars;
  const std::vector<uint8_t>& classes = quantity_start_classes();
  for (char32_t c = 0; c < kPlane; ++c)
    if (classes[c] != 0) chars.push_back(c);
  return {chars, nullptr, true};
}

StartSetDef capital_or_digit_chars_set() {
  return {U"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", nullptr, true};
}

namespace {

// Whether a byte of `text` is 0xF0 or above, eight bytes at a time: a
// byte's top bit survives the ands of the word shifted by one to three
// bits only when its four top bits are set.
bool has_four_byte_lead(std::string_view text) {
  std::size_t i = 0;
  constexpr uint64_t kTops = 0x8080808080808080u;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if ((w & (w << 1) & (w << 2) & (w << 3) & kTops) != 0) return true;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0xF0) return true;
  return false;
}

}  // namespace

StartIndex::StartIndex(const TextView& view, const StartSetTable& sets)
    : StartIndex(view, sets, view.chars.size() <= kDenseListLimit) {}

StartIndex::StartIndex(const TextView& view, const StartSetTable& sets, bool list_dense)
    : StartIndex(view, sets, list_dense, Walk::Whole) {}

StartIndex::StartIndex(const TextView& view, const StartSetTable& sets, bool list_dense, Walk walk)
    : view_(view), sets_(sets), dense_listed_(list_dense) {
  const StartSetTable& r = sets_;
  listed_ = list_dense ? ~uint32_t{0} : ~r.dense;
  lists_.resize(kStartSetCount);
  const uint32_t* table = r.table.data();
  const std::u32string_view chars = view.chars;
  const std::size_t n = chars.size();
  const uint32_t listed = listed_;
  auto count = [&](std::size_t from, std::size_t to, std::vector<std::size_t>& counts) {
    for (std::size_t i = from; i < to; ++i) {
      const char32_t c = chars[i];
      if (c >= kPlane) continue;
      for (uint32_t sets = kept_sets(r, table[c] & listed, chars, i); sets != 0; sets &= sets - 1)
        ++counts[static_cast<std::size_t>(std::countr_zero(sets))];
    }
  };
  std::vector<std::size_t> counts(lists_.size(), 0);
  if (!list_dense) {
    // A text above the dense-list limit: one more walk counts the
    // positions, so that each list is allocated once at its size, without
    // the slack and the copies of a growing list.
    count(0, n, counts);
    for (std::size_t k = 0; k < lists_.size(); ++k) lists_[k].reserve(counts[k]);
  } else if (n >= kSampledSize) {
    // Each list is reserved at its size estimated from windows spread over
    // the text, with a margin: a list filled by doubling copies itself
    // about once over, and on a large text those copies run through
    // memory. A list that outgrows its estimate grows as before; the
    // reserved pages it does not reach are never touched.
    const std::size_t stride = n / kSampleWindows;
    for (std::size_t w = 0; w < kSampleWindows; ++w)
      count(w * stride, w * stride + kSampleWidth, counts);
    const std::size_t sampled = kSampleWindows * kSampleWidth;
    for (std::size_t k = 0; k < lists_.size(); ++k) {
      counts[k] = counts[k] * n / sampled * 5 / 4 + 256;
      if (k != kCapitalOrDigitChars.bit) lists_[k].reserve(counts[k]);
    }
  }
  // A run holds one digit or more (counts now holds the lists' sizes or
  // their estimates).
  if (list_dense) {
    digit_runs_.reserve(counts[kQuantityChars.bit] / 2 + 256);
    capital_runs_.reserve(counts[kCapitalOrDigitChars.bit] / 2 + 256);
  }
  if (walk == Walk::Whole) {
    extend_to(n);
    return;
  }
  // Walked a stretch at a time, the index must still know from the start
  // whether the text holds a character beyond the plane (whose first UTF-8
  // byte is 0xF0 or above), since the lists' readers ask it first.
  beyond_plane_ = has_four_byte_lead(view.text);
  // The neighbour pairs are gathered as the walk goes, while the characters
  // are in cache, rather than by one more walk on the first may_hold.
  pairs_in_walk_ = true;
  make_pair_filter();
}

void StartIndex::extend_to(std::size_t to) {
  const StartSetTable& r = sets_;
  const uint32_t* table = r.table.data();
  const std::u32string_view chars = view_.chars;
  const std::size_t n = chars.size();
  to = std::min(to, n);
  if (walked_ >= to) return;
  const uint32_t listed = listed_;
  const uint32_t filtered = r.filtered;
  // The digits are among the quantity characters, which are listed only
  // with the dense sets.
  const uint32_t digit_probe = dense_listed_ ? uint32_t{1} << kQuantityChars.bit : 0;
  const uint8_t* classes = quantity_start_classes().data();
  // The ASCII capitals and digits are kept as runs only: their readers ask
  // for nothing else, and a list of them would hold every digit a second
  // time.
  const uint32_t capital_probe = dense_listed_ ? uint32_t{1} << kCapitalOrDigitChars.bit : 0;
  // The open runs, [start, end); a run is stored when the next one opens.
  std::size_t digits_start = 0;
  std::size_t digits_end = SIZE_MAX;
  std::size_t capitals_start = 0;
  std::size_t capitals_end = SIZE_MAX;
  bool beyond = false;
  std::vector<StartPosition>* lists = lists_.data();
  auto walk = [&](std::size_t i) __attribute__((always_inline)) {
    const char32_t c = chars[i];
    if (c >= kPlane) {
      beyond = true;
      return;
    }
    uint32_t sets = table[c] & listed;
    if ((sets & digit_probe) && (classes[c] & kMayBeDigit)) {
      if (digits_end != i) {
        if (digits_end != SIZE_MAX) digit_runs_.emplace_back(digits_start, digits_end);
        digits_start = i;
      }
      digits_end = i + 1;
    }
    if (sets & capital_probe) {
      if (capitals_end != i) {
        if (capitals_end != SIZE_MAX) capital_runs_.emplace_back(capitals_start, capitals_end);
        capitals_start = i;
      }
      capitals_end = i + 1;
      sets &= ~capital_probe;
    }
    if (sets & filtered) sets = kept_sets(r, sets, chars, i);
    for (; sets != 0; sets &= sets - 1)
      lists[std::countr_zero(sets)].push_back(static_cast<StartPosition>(i));
  };
  std::size_t i = walked_;
  for (; i < to; ++i) walk(i);
  // The walk goes on past `to` to the end of a run it is in, so that every
  // run that begins before the place it stops is stored whole.
  for (; i < n && (digits_end == i || capitals_end == i); ++i) walk(i);
  if (beyond) beyond_plane_ = true;
  if (digits_end != SIZE_MAX) digit_runs_.emplace_back(digits_start, digits_end);
  if (capitals_end != SIZE_MAX) capital_runs_.emplace_back(capitals_start, capitals_end);
  if (pairs_in_walk_) note_pairs(walked_, i);
  walked_ = i;
}

namespace {

uint32_t pair_hash(char32_t a, char32_t b) {
  return ((static_cast<uint32_t>(a) << 11) ^ static_cast<uint32_t>(b)) * 0x9E3779B1u;
}

}  // namespace

void StartIndex::make_pair_filter() const {
  // About half a byte per character, between 2^10 and 2^18.
  unsigned log = 10;
  while (log < 18 && (std::size_t{1} << (log + 1)) < view_.chars.size()) ++log;
  pair_shift_ = 32 - log;
  pair_seen_.assign(std::size_t{1} << log, 0);
}

void StartIndex::note_pairs(std::size_t from, std::size_t to) const {
  const std::u32string_view chars = view_.chars;
  uint8_t* seen = pair_seen_.data();
  const unsigned shift = pair_shift_;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i)
    seen[pair_hash(chars[i - 1], chars[i]) >> shift] = 1;
}

bool StartIndex::answers_for(std::string_view bytes) const {
  const std::string_view text = view_.text;
  if (bytes.data() < text.data() || bytes.data() + bytes.size() > text.data() + text.size())
    return false;
  if (!pairs_in_walk_) return true;
  // The walk has marked the pairs ending before walked_.
  const auto end = static_cast<std::size_t>(bytes.data() + bytes.size() - text.data());
  return end <= view_.byte_at_char(walked_);
}

bool StartIndex::may_hold(std::string_view word) const {
  const std::u32string_view chars = view_.chars;
  if (!pairs_in_walk_ && pair_seen_.empty()) {
    make_pair_filter();
    note_pairs(0, chars.size());
  }
  std::size_t at = 0;
  if (at >= word.size()) return true;
  char32_t previous = decode_utf8(word, at);
  while (at < word.size()) {
    const char32_t c = decode_utf8(word, at);
    if (!pair_seen_[pair_hash(previous, c) >> pair_shift_]) return false;
    previous = c;
  }
  return true;
}

std::optional<std::span<const std::pair<StartPosition, StartPosition>>> StartIndex::digit_runs()
    const {
  if (beyond_plane_ || !dense_listed_) return std::nullopt;
  return digit_runs_;
}

std::vector<StartPosition> capital_run_starts(const StartIndex& index, std::size_t length,
                                              std::size_t digits_at, std::size_t digit_count) {
  return capital_run_starts(index, length, digits_at, digit_count, 0, index.view().size());
}

std::vector<StartPosition> capital_run_starts(const StartIndex& index, std::size_t length,
                                              std::size_t digits_at, std::size_t digit_count,
                                              std::size_t from, std::size_t to) {
  std::vector<StartPosition> starts;
  const std::u32string_view chars = index.view().chars;
  to = std::min(to, chars.size());
  // The starts s of [from, to) in the run [a, b) with s + length <= b. A
  // start only asks whether the run reaches `length` characters past it,
  // so a run known to reach past to + length may be cut there.
  auto take_run = [&](std::size_t a, std::size_t b) {
    for (std::size_t s = std::max(a, from); s < to && s + length <= b; ++s) {
      bool digits = true;
      for (std::size_t k = s + digits_at; digits && k < s + digits_at + digit_count; ++k)
        digits = chars[k] >= U'0' && chars[k] <= U'9';
      if (digits) starts.push_back(static_cast<StartPosition>(s));
    }
  };
  if (index.dense_listed()) {
    const auto runs = index.capital_runs();
    auto it = std::lower_bound(runs.begin(), runs.end(), from,
                               [](const std::pair<StartPosition, StartPosition>& run,
                                  std::size_t at) { return run.second <= at; });
    for (; it != runs.end() && it->first < to; ++it) take_run(it->first, it->second);
    return starts;
  }
  const auto in_run = [](char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
  };
  const std::size_t reach = std::min(chars.size(), to + length);
  for (std::size_t i = from; i < to;) {
    if (!in_run(chars[i])) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < reach && in_run(chars[end])) ++end;
    take_run(i, end);
    i = end;
  }
  return starts;
}

std::optional<std::span<const StartPosition>> StartIndex::quantity_chars() const {
  if (beyond_plane() || !dense_listed()) return std::nullopt;
  return of(kQuantityChars);
}

std::vector<StartPosition> positions_before(std::span<const StartPosition> anchors,
                                            std::size_t near, std::size_t far) {
  std::vector<StartPosition> positions;
  std::size_t next = 0;  // first position not listed yet
  for (std::size_t a : anchors) {
    if (a < near) continue;
    for (std::size_t s = std::max(next, a >= far ? a - far : 0); s <= a - near; ++s)
      positions.push_back(static_cast<StartPosition>(s));
    next = a - near + 1;
  }
  return positions;
}

}  // namespace ostrel
