#include "detect/repeated_values.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "detect/model_names.h"
#include "pattern/multi_matcher.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// Whether [start, end) overlaps a range of `sorted` (sorted by start) whose
// running furthest end is `max_end`.
bool overlaps(const Ranges& sorted, const std::vector<std::size_t>& max_end, std::size_t start,
              std::size_t end) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), end,
                             [](const auto& r, std::size_t v) { return r.first < v; });
  const std::size_t before = static_cast<std::size_t>(it - sorted.begin());
  return before > 0 && max_end[before - 1] > start;
}

std::vector<std::size_t> running_max_end(const Ranges& sorted) {
  std::vector<std::size_t> out(sorted.size());
  std::size_t running = 0;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    running = std::max(running, sorted[i].second);
    out[i] = running;
  }
  return out;
}

}  // namespace

bool is_repeatable_kind(Kind kind) {
  return kind_row(kind).repeatable;
}

namespace {

uint64_t hash_chars(std::u32string_view s) {
  uint64_t h = 1469598103934665603ULL;
  for (char32_t c : s) h = (h ^ c) * 1099511628211ULL;
  return h;
}

// An open-addressed table of the distinct values (each by the index of its
// first finding), and for every pair of first characters the lengths of
// the values that begin with it. At a text position only those lengths are
// looked up, whatever the number of values (a text full of dates has
// thousands that begin with "20").
class ValueTable {
 public:
  ValueTable(const std::vector<Span>& spans, std::u32string_view chars)
      : spans_(spans), chars_(chars) {}

  void reserve(std::size_t count) {
    std::size_t size = 16;
    while (size < 2 * count) size <<= 1;
    slots_.assign(size, kEmpty);
    heads_.assign(size, Head{});
  }

  // False when the text is there already.
  bool add(std::size_t span) {
    const std::u32string_view text = text_of(span);
    std::size_t i = hash_chars(text) & (slots_.size() - 1);
    for (; slots_[i] != kEmpty; i = (i + 1) & (slots_.size() - 1))
      if (text_of(slots_[i]) == text) return false;
    slots_[i] = span;
    const uint64_t key = key_of(text);
    pairs_[pair_bit(key) >> 6] |= uint64_t{1} << (pair_bit(key) & 63);
    Head& head = head_slot(key);
    head.lengths |= text.size() < 64 ? uint64_t{1} << text.size() : 0;
    head.long_values |= text.size() >= 64;
    if (text.size() >= 64) long_values_.push_back(span);
    return true;
  }

  // The first finding of the longest value at `pos` for which `accept`
  // holds, or none.
  template <typename Accept>
  std::optional<std::size_t> longest_at(std::size_t pos, Accept&& accept) const {
    if (pos + 1 >= chars_.size()) return std::nullopt;
    const uint64_t key = key_at(pos);
    if (!(pairs_[pair_bit(key) >> 6] >> (pair_bit(key) & 63) & 1)) return std::nullopt;
    const Head* head = find_head(key);
    if (!head) return std::nullopt;
    const std::size_t room = chars_.size() - pos;
    if (head->long_values) {
      // Rare: values of 64 characters or more are tried one by one.
      for (std::size_t span : long_values_) {
        const std::u32string_view v = text_of(span);
        if (v.size() >= 64 && v.size() <= room && chars_.substr(pos, v.size()) == v &&
            accept(pos, pos + v.size()))
          return span;
      }
    }
    for (uint64_t lengths = head->lengths; lengths != 0;) {
      const std::size_t length = 63 - static_cast<std::size_t>(__builtin_clzll(lengths));
      lengths &= ~(uint64_t{1} << length);
      if (length > room) continue;
      const std::u32string_view text = chars_.substr(pos, length);
      for (std::size_t i = hash_chars(text) & (slots_.size() - 1); slots_[i] != kEmpty;
           i = (i + 1) & (slots_.size() - 1)) {
        if (text_of(slots_[i]) != text) continue;
        if (accept(pos, pos + length)) return slots_[i];
        break;
      }
    }
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kEmpty = ~std::size_t{0};
  struct Head {
    uint64_t key = 0;
    uint64_t lengths = 0;
    bool used = false;
    bool long_values = false;
  };

  std::u32string_view text_of(std::size_t span) const {
    return chars_.substr(spans_[span].start, spans_[span].end - spans_[span].start);
  }
  static uint64_t key_of(std::u32string_view text) {
    return (static_cast<uint64_t>(text[0]) << 32) | text[1];
  }
  uint64_t key_at(std::size_t pos) const {
    return (static_cast<uint64_t>(chars_[pos]) << 32) | chars_[pos + 1];
  }
  static std::size_t mix(uint64_t key) { return (key * 0x9E3779B97F4A7C15ULL) >> 20; }
  // A bit of a 64K-bit set of the values' first two characters.
  static std::size_t pair_bit(uint64_t key) { return (key * 0xC2B2AE3D27D4EB4FULL) >> 48; }
  Head& head_slot(uint64_t key) {
    std::size_t i = mix(key) & (heads_.size() - 1);
    while (heads_[i].used && heads_[i].key != key) i = (i + 1) & (heads_.size() - 1);
    heads_[i].used = true;
    heads_[i].key = key;
    return heads_[i];
  }
  const Head* find_head(uint64_t key) const {
    for (std::size_t i = mix(key) & (heads_.size() - 1); heads_[i].used;
         i = (i + 1) & (heads_.size() - 1))
      if (heads_[i].key == key) return &heads_[i];
    return nullptr;
  }

  const std::vector<Span>& spans_;
  std::u32string_view chars_;
  std::vector<std::size_t> slots_;
  std::vector<Head> heads_;
  std::vector<uint64_t> pairs_ = std::vector<uint64_t>(1024, 0);
  std::vector<std::size_t> long_values_;  // of 64 characters or more
};

}  // namespace

void add_repeated_values(const Engine& engine, std::vector<Span>& spans, const TextView& view) {
  const std::u32string_view chars = view.chars;
  std::size_t eligible = 0;
  for (const Span& s : spans)
    eligible += s.source != Source::Unsure && is_repeatable_kind(s.kind) && s.end >= s.start + 2;
  if (eligible == 0) return;
  // The distinct texts, each with its first finding; a bitmap of their
  // first characters turns most text positions away before any lookup.
  ValueTable values(spans, chars);
  values.reserve(eligible);
  std::vector<uint64_t> firsts(1024, 0);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const Span& s = spans[i];
    if (s.source == Source::Unsure || !is_repeatable_kind(s.kind) || s.end < s.start + 2) continue;
    if (!values.add(i)) continue;
    const char32_t c = chars[s.start];
    firsts[(c >> 6) & 1023] |= uint64_t{1} << (c & 63);
  }

  // Findings come from the pass sorted by start, which is all the overlap
  // test needs.
  Ranges taken;
  taken.reserve(spans.size());
  for (const Span& s : spans) taken.emplace_back(s.start, s.end);
  auto by_start = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(taken.begin(), taken.end(), by_start))
    std::stable_sort(taken.begin(), taken.end(), by_start);
  const std::vector<std::size_t> taken_end = running_max_end(taken);
  Ranges allowed;  // whitelist matches
  if (engine.whitelist_matcher) {
    engine.whitelist_matcher->for_each(view.text, [&](const LiteralMatch& m) {
      allowed.emplace_back(view.char_at_byte(m.start), view.char_at_byte(m.end));
    });
  }

  // A name only the model found is repeated only where it stands as a
  // name, and not at all past a limit (a word the model once took for a
  // name may fill a manual).
  const ModelOnlyValues model_only(spans, view);
  auto model_only_found = [&](std::size_t start, std::size_t end) {
    return model_only.empty() ? 0 : model_only.found(chars.substr(start, end - start));
  };

  auto acceptable = [&](std::size_t start, std::size_t end) {
    // A Latin word or number is taken whole: "Alice" is no name inside
    // "Alicent", nor a number inside a longer one.
    if (is_ascii_alnum(chars[start]) && start > 0 && is_ascii_alnum(chars[start - 1])) return false;
    if (is_ascii_alnum(chars[end - 1]) && is_ascii_alnum(view.at(end))) return false;
    if (overlaps(taken, taken_end, start, end)) return false;
    // 张伟路 and 鸿运路 are roads, not the person or the company.
    if (is_cjk(chars[end - 1]) &&
        std::u32string_view(U"路街巷弄道").find(view.at(end)) != std::u32string_view::npos)
      return false;
    // Inside a whitelist match, as the whitelist filter leaves a finding.
    auto w = std::upper_bound(allowed.begin(), allowed.end(), start,
                              [](std::size_t v, const auto& r) { return v < r.first; });
    if (w != allowed.begin() && std::prev(w)->second >= end) return false;
    return model_only_found(start, end) == 0 || model_value_stands_here(view, start, end);
  };

  std::vector<Span> added;
  const std::size_t n = chars.size();
  std::size_t next_taken = 0;  // the first range of `taken` not yet passed
  for (std::size_t pos = 0; pos + 1 < n;) {
    // No new span starts inside a finding.
    while (next_taken < taken.size() && taken[next_taken].second <= pos) ++next_taken;
    if (next_taken < taken.size() && taken[next_taken].first <= pos) {
      pos = taken[next_taken].second;
      continue;
    }
    const char32_t c = chars[pos];
    if (!(firsts[(c >> 6) & 1023] >> (c & 63) & 1)) {
      ++pos;
      continue;
    }
    const std::optional<std::size_t> origin = values.longest_at(pos, acceptable);
    if (!origin) {
      ++pos;
      continue;
    }
    const Span& o = spans[*origin];
    const std::size_t end = pos + (o.end - o.start);
    // A name that is an ordinary word here (通常 once after a label) is
    // not repeated here.
    if (o.kind == Kind::Person && is_ordinary_word_here(view, pos, end)) {
      ++pos;
      continue;
    }
    added.push_back({pos, end, o.kind, o.source});
    pos = end;
  }
  if (added.empty()) return;
  if (!model_only.empty()) {
    std::unordered_map<std::u32string_view, std::size_t> spread;
    for (const Span& a : added) {
      if (a.kind == Kind::Person) ++spread[chars.substr(a.start, a.end - a.start)];
    }
    std::erase_if(added, [&](const Span& a) {
      if (a.kind != Kind::Person) return false;
      const std::size_t found = model_only_found(a.start, a.end);
      return found > 0 &&
             spread[chars.substr(a.start, a.end - a.start)] > model_value_spread_limit(found);
    });
    if (added.empty()) return;
  }
  spans.insert(spans.end(), added.begin(), added.end());
  std::stable_sort(spans.begin(), spans.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });
}

}  // namespace ostrel
