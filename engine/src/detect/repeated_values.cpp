#include "detect/repeated_values.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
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
  // The distinct texts, each with the first finding that gave it.
  std::vector<std::string> values;
  std::vector<Span> origins;
  std::unordered_map<std::string, std::size_t> seen;
  for (const Span& s : spans) {
    if (s.source == Source::Unsure || !is_repeatable_kind(s.kind) || s.end < s.start + 2) continue;
    std::string text(view.slice(s.start, s.end));
    if (seen.emplace(text, values.size()).second) {
      values.push_back(std::move(text));
      origins.push_back(s);
    }
  }
  if (values.empty()) return;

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

  const MultiMatcher matcher(values);
  std::vector<Span> added;
  matcher.for_each(view.text, [&](const LiteralMatch& m) {
    const std::size_t start = view.char_at_byte(m.start);
    const std::size_t end = view.char_at_byte(m.end);
    // A Latin word or number is taken whole: "Alice" is no name inside
    // "Alicent", nor a number inside a longer one.
    if (is_ascii_alnum(view.at(start)) && start > 0 && is_ascii_alnum(view.at(start - 1))) return;
    if (is_ascii_alnum(view.at(end - 1)) && is_ascii_alnum(view.at(end))) return;
    if (overlaps(taken, taken_end, start, end)) return;
    // 张伟路 and 鸿运路 are roads, not the person or the company.
    if (is_cjk(view.at(end - 1)) &&
        std::u32string_view(U"路街巷弄道").find(view.at(end)) != std::u32string_view::npos)
      return;
    // Inside a whitelist match, as the whitelist filter leaves a finding.
    auto w = std::upper_bound(allowed.begin(), allowed.end(), start,
                              [](std::size_t v, const auto& r) { return v < r.first; });
    if (w != allowed.begin() && std::prev(w)->second >= end) return;
    const Span& origin = origins[m.pattern];
    added.push_back({start, end, origin.kind, origin.source});
  });
  if (added.empty()) return;
  spans.insert(spans.end(), added.begin(), added.end());
  std::stable_sort(spans.begin(), spans.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });
}

}  // namespace ostrel
