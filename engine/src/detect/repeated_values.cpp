#include "detect/repeated_values.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "pattern/multi_matcher.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// Whether [start, end) overlaps a range of `sorted` (sorted by start) whose
// running furthest end is `max_end`.
bool overlaps(const Ranges& sorted, const std::vector<std::size_t>& max_end, std::size_t start,
              std::size_t end) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(end, std::size_t{0}));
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
  switch (kind) {
    case Kind::Money:
    case Kind::Number:
    case Kind::Age:
    case Kind::Ethnicity:
    case Kind::Health:
    case Kind::Region:
    case Kind::Brand:
    case Kind::Domain:
    case Kind::Position:
    case Kind::Project:
    case Kind::Product:
      return false;
    default:
      return true;
  }
}

void add_repeated_values(const Engine& engine, std::vector<Span>& spans, const TextView& view) {
  const std::u32string_view chars = view.chars;
  auto text_of = [&](const Span& s) { return chars.substr(s.start, s.end - s.start); };
  // The distinct texts, each with the first finding that gave it (a stable
  // sort keeps the findings of one text in their order).
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const Span& s = spans[i];
    if (s.source != Source::Unsure && is_repeatable_kind(s.kind) && s.end >= s.start + 2)
      order.push_back(i);
  }
  if (order.empty()) return;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return text_of(spans[a]) < text_of(spans[b]);
  });
  order.erase(std::unique(order.begin(), order.end(),
                          [&](std::size_t a, std::size_t b) {
                            return text_of(spans[a]) == text_of(spans[b]);
                          }),
              order.end());
  // Looked up by their first two characters, the longest first. Every text
  // position is tried, and most pass no value's first character: a bitmap
  // of those turns them away before any lookup.
  struct Value {
    uint64_t key;
    std::size_t span;
  };
  auto key_at = [&](std::size_t pos) {
    return (static_cast<uint64_t>(chars[pos]) << 32) | chars[pos + 1];
  };
  std::vector<Value> values;
  values.reserve(order.size());
  std::vector<uint64_t> firsts(1024, 0);
  for (std::size_t i : order) {
    values.push_back({key_at(spans[i].start), i});
    const char32_t c = chars[spans[i].start];
    firsts[(c >> 6) & 1023] |= uint64_t{1} << (c & 63);
  }
  std::sort(values.begin(), values.end(), [&](const Value& a, const Value& b) {
    if (a.key != b.key) return a.key < b.key;
    return spans[a.span].end - spans[a.span].start > spans[b.span].end - spans[b.span].start;
  });

  Ranges taken;
  taken.reserve(spans.size());
  for (const Span& s : spans) taken.emplace_back(s.start, s.end);
  std::sort(taken.begin(), taken.end());
  const std::vector<std::size_t> taken_end = running_max_end(taken);
  Ranges allowed;  // whitelist matches
  if (engine.whitelist_matcher) {
    engine.whitelist_matcher->for_each(view.text, [&](const LiteralMatch& m) {
      allowed.emplace_back(view.char_at_byte(m.start), view.char_at_byte(m.end));
    });
  }
  const std::vector<std::size_t> allowed_end = running_max_end(allowed);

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
    return w == allowed.begin() || std::prev(w)->second < end;
  };

  std::vector<Span> added;
  const std::size_t n = chars.size();
  for (std::size_t pos = 0; pos + 1 < n;) {
    const char32_t c = chars[pos];
    if (!(firsts[(c >> 6) & 1023] >> (c & 63) & 1)) {
      ++pos;
      continue;
    }
    const uint64_t key = key_at(pos);
    auto it = std::lower_bound(values.begin(), values.end(), key,
                               [](const Value& v, uint64_t k) { return v.key < k; });
    std::size_t next = pos + 1;
    for (; it != values.end() && it->key == key; ++it) {
      const Span& origin = spans[it->span];
      const std::u32string_view value = text_of(origin);
      if (chars.substr(pos, value.size()) != value || !acceptable(pos, pos + value.size()))
        continue;
      added.push_back({pos, pos + value.size(), origin.kind, origin.source});
      next = pos + value.size();
      break;
    }
    pos = next;
  }
  if (added.empty()) return;
  spans.insert(spans.end(), added.begin(), added.end());
  std::stable_sort(spans.begin(), spans.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });
}

}  // namespace ostrel
