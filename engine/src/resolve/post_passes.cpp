// Passes over the kept spans after ownership: organisations grow over their
// internal units, addresses over house, building and room numbers; touching
// spans of one kind join, and spans inside longer ones go.
#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

#include "pattern/regex.h"
#include "resolve/span_coverage.h"
#include "resolve/steps.h"
#include "resolve/word_match.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// Unit words that are really the start of another word (处理, 股份, 科长).
constexpr auto kUnitFalseWords = std::to_array<std::string_view>(
    {"处方", "处理", "处置", "处分", "处罚", "处长", "处于", "处在", "科长", "科研", "科技",
     "科学", "科目", "室内", "室外", "室长", "股份", "股东", "股票", "股权", "股长"});

constexpr std::u32string_view kUnitStopChars = U"的了在是和与及对把被由向给将等也就都又还并但";
constexpr std::u32string_view kNumberUnitChars = U"元年月日米平岁人个万次天号层楼期届";
constexpr std::u32string_view kBuildingStopChars = U"，。、；：！？,.;:的是和与及在于由向给为把被";
constexpr std::u32string_view kQuantityChars = U"年月日时分秒元万亿岁人个次天周米%％:：.，,";
constexpr std::u32string_view kBuildingClosingChars = U"号楼栋幢座区元层室铺房户";
constexpr std::u32string_view kSmallNumerals = U"一二三四五六七八九十";

const Regex& internal_unit_regex() {
  static RegexCell cell;
  return cell.get("^[\\p{Han}]{1,8}?(?:处|科|室|股|院区|分院|病区)");
}

const Regex& building_number_regex() {
  static RegexCell cell;
  return cell.get(
      "^[ \\u{3000}]?(?:[\\p{Han}·]{0,16}?)(?:[ \\u{3000}]?(?:[A-Za-z]?[0-9]+[A-Za-z]?"
      "(?:[-－][0-9A-Za-z]+){0,3}(?:号楼|号院|栋|幢|座|区|单元|层|楼|室|号|铺|房|户)?|"
      "[A-Za-z](?:区|座|栋)|[一二三四五六七八九十]{1,2}(?:楼|层)))+");
}

// The match of an anchored pattern on the characters [from, from + width),
// clipped to the text, as characters.
bool match_after(const Regex& re, const TextView& view, std::size_t from, std::size_t width,
                 std::u32string& out) {
  std::string_view window = view.slice(from, std::min(view.size(), from + width));
  Match m;
  if (!re.search(window, 0, m) || m.empty()) return false;
  out = chars_from_utf8(m.str(window));
  return true;
}

bool is_unit_false_word(char32_t last, char32_t next) {
  std::string word = utf8_from_char(last);
  append_utf8(word, next);
  return is_listed(word, kUnitFalseWords);
}

// How far the building numbers after an address reach, or `end` when they
// do not qualify.
std::size_t building_numbers_end(const Span& span, const TextView& view,
                                 const SpanCoverage& coverage) {
  std::size_t cur = span.end;
  std::u32string m;
  while (match_after(building_number_regex(), view, cur, 30, m)) {
    const std::size_t n = m.size();
    const bool storey_word =
        n > 1 && (m.back() == U'楼' || m.back() == U'层') && is_char_of(m[n - 2], kSmallNumerals);
    auto first_alnum = std::find_if(m.begin(), m.end(), is_ascii_alnum);
    std::u32string_view head(m.data(), static_cast<std::size_t>(first_alnum - m.begin()));
    if (has_char_of(head, kBuildingStopChars)) break;
    if (first_alnum == m.end() && !storey_word) break;
    const std::size_t q = cur + n;
    if (q < view.size()) {
      const char32_t c = view.chars[q];
      if (is_ascii_digit(c)) break;
      if (is_char_of(c, kQuantityChars)) {
        const auto cjk = std::count_if(head.begin(), head.end(), is_cjk);
        const bool listed = cjk >= 2 && (c == U',' || c == U'，');
        if (!listed && !is_char_of(m.back(), kBuildingClosingChars)) break;
      }
    }
    if (coverage.any(cur, q, SpanCoverage::kNotNested)) break;
    cur = q;
  }
  return cur;
}

}  // namespace

void sort_by_start(std::vector<Span>& spans) {
  auto by_start = [](const Span& a, const Span& b) { return a.start < b.start; };
  if (!std::is_sorted(spans.begin(), spans.end(), by_start)) {
    std::stable_sort(spans.begin(), spans.end(), by_start);
  }
}

void extend_internal_units(std::vector<Span>& kept, const TextView& view, OwnerTable& table) {
  std::u32string unit;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    Span& s = kept[i];
    if (s.kind != Kind::Org ||
        !(s.source == Source::Rule || s.source == Source::Dict || s.source == Source::Ner)) {
      continue;
    }
    if (!match_after(internal_unit_regex(), view, s.end, 10, unit)) continue;
    const std::size_t n = unit.size();
    if (s.end + n < view.size() && is_unit_false_word(unit.back(), view.chars[s.end + n])) {
      continue;
    }
    if (has_char_of(unit, kUnitStopChars)) continue;
    bool free = true;
    for (std::size_t p = s.end; p < s.end + n && free; ++p) free = table.is_free(p);
    if (!free) continue;
    table.fill(s.end, s.end + n, static_cast<int32_t>(i));
    s.end += n;
  }
}

void extend_address_numbers(std::vector<Span>& kept, const TextView& view,
                            const OwnerTable& table) {
  const std::size_t len = view.size();
  for (Span& s : kept) {
    if (s.kind != Kind::Address) continue;
    std::size_t p = s.end;
    if (p < len && view.chars[p] == U' ') {
      ++p;
      if (p < len && view.chars[p] == U' ') ++p;
    }
    if (p >= len) continue;
    std::size_t digits = 0;
    while (p + digits < len && is_ascii_digit(view.chars[p + digits])) ++digits;
    if (digits < 2 || digits > 5 || !table.is_free(p)) continue;
    std::size_t q = p + digits;
    if (q < len && (view.chars[q] == U'室' || view.chars[q] == U'号')) ++q;
    const char32_t c = q < len ? view.chars[q] : U' ';
    if (is_ascii_alnum(c) || is_char_of(c, kNumberUnitChars)) continue;
    const int32_t own = table[s.start];
    bool free = true;
    for (std::size_t x = s.start; x < q && free; ++x) {
      free = table.is_free(x) || table[x] == own;
    }
    if (free) s.end = q;
  }
}

std::vector<Span> join_adjacent_spans(std::vector<Span> kept, const TextView& view) {
  sort_by_start(kept);
  // Joined in place: the joined list never grows past the one read, and a
  // second list would be as large as the text's findings.
  std::size_t out = 0;
  for (std::size_t r = 0; r < kept.size(); ++r) {
    const Span x = kept[r];
    if (out > 0) {
      Span& y = kept[out - 1];
      if (y.kind == Kind::Org && x.kind == Kind::Org && x.start == y.end) {
        y.end = x.end;
        continue;
      }
      if (y.kind == Kind::Address && x.kind == Kind::Address && x.start >= y.end) {
        const std::size_t gap = x.start - y.end;
        const char32_t c = gap == 1 ? view.at(y.end) : 0;
        if (gap == 0 || c == U' ' || c == U'\u3000') {
          y.end = x.end;
          continue;
        }
      }
    }
    kept[out++] = x;
  }
  kept.resize(out);
  return kept;
}

void drop_nested_spans(std::vector<Span>& spans) {
  // A span is nested when another one covers it and is longer, i.e. covers
  // it without having the same range. In order of start the covering spans
  // are those with a smaller start reaching at least as far, or one with
  // the same start reaching further: the furthest reach of each run of
  // equal starts decides for all of the run, in whatever order it comes.
  // So the list is put in order of start (which the result keeps, and
  // which it nearly always has already) and thinned in place, without a
  // list of keys as large as the list itself.
  sort_by_start(spans);
  const std::size_t n = spans.size();
  bool have_before = false;
  std::size_t reach_before = 0;  // largest end among spans with a smaller start
  std::size_t w = 0;
  for (std::size_t g = 0; g < n;) {
    const std::size_t start = spans[g].start;
    std::size_t group_reach = spans[g].end;
    std::size_t h = g + 1;
    for (; h < n && spans[h].start == start; ++h) group_reach = std::max(group_reach, spans[h].end);
    for (std::size_t i = g; i < h; ++i) {
      const Span x = spans[i];
      const bool covered = (have_before && reach_before >= x.end) || group_reach > x.end;
      if (!covered || !is_nested_kind(x.kind)) spans[w++] = x;
    }
    reach_before = have_before ? std::max(reach_before, group_reach) : group_reach;
    have_before = true;
    g = h;
  }
  spans.resize(w);
}

void extend_building_numbers(std::vector<Span>& spans, const TextView& view) {
  SpanCoverage coverage(view.size(), spans);
  // Spans by start, to find those inside or across a widened address. Starts
  // only move forward here (a crossing span is cut to begin after the
  // address), so untouched spans are found by binary search in the order
  // taken at the start, and the few moved ones are kept aside by new start.
  // Resolution hands the list over in order of start: then that order is
  // the list's own, and only the first starts of the few moved spans are
  // kept aside, instead of two index lists as large as the list.
  const bool in_order = std::is_sorted(
      spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  std::vector<std::size_t> by_start;
  std::vector<std::size_t> first_start;
  std::unordered_map<std::size_t, std::size_t> first_start_of_moved;
  if (!in_order) {
    by_start.resize(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) by_start[i] = i;
    std::stable_sort(by_start.begin(), by_start.end(),
                     [&](std::size_t a, std::size_t b) { return spans[a].start < spans[b].start; });
    first_start.resize(spans.size());
    for (std::size_t k = 0; k < by_start.size(); ++k) first_start[k] = spans[by_start[k]].start;
  }
  std::set<std::pair<std::size_t, std::size_t>> moved;
  std::vector<char> gone(spans.size(), 0);
  std::vector<char> is_moved(spans.size(), 0);
  auto span_at = [&](std::size_t k) { return in_order ? k : by_start[k]; };
  auto first_start_at = [&](std::size_t k) {
    if (!in_order) return first_start[k];
    return is_moved[k] ? first_start_of_moved.at(k) : spans[k].start;
  };
  // The first place k in start order whose first start is not below `pos`.
  auto first_from = [&](std::size_t pos) {
    std::size_t lo = 0;
    std::size_t hi = spans.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (first_start_at(mid) < pos) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  };

  std::vector<std::size_t> touched;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (gone[i] || spans[i].kind != Kind::Address) continue;
    const std::size_t cur = building_numbers_end(spans[i], view, coverage);
    if (cur <= spans[i].end) continue;
    Span& address = spans[i];
    coverage.remove(address);
    address.end = cur;
    coverage.add(address);

    touched.clear();
    for (std::size_t k = first_from(address.start); k < spans.size() && first_start_at(k) < cur;
         ++k) {
      const std::size_t j = span_at(k);
      if (j != i && !gone[j] && !is_moved[j]) touched.push_back(j);
    }
    for (auto it = moved.lower_bound({address.start, 0}); it != moved.end() && it->first < cur;
         ++it) {
      if (it->second != i && !gone[it->second]) touched.push_back(it->second);
    }
    for (std::size_t j : touched) {
      Span& other = spans[j];
      const bool inside = other.end <= cur;
      if (inside && is_nested_kind(other.kind)) {
        if (is_moved[j]) moved.erase({other.start, j});
        coverage.remove(other);
        gone[j] = 1;
      } else if (!inside && other.kind != Kind::Address) {
        if (is_moved[j]) moved.erase({other.start, j});
        coverage.remove(other);
        if (in_order && !is_moved[j]) first_start_of_moved.emplace(j, other.start);
        other.start = cur;
        coverage.add(other);
        moved.emplace(other.start, j);
        is_moved[j] = 1;
      }
    }
  }
  std::size_t w = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (!gone[i] && spans[i].start < spans[i].end) spans[w++] = spans[i];
  }
  spans.resize(w);
}

void make_disjoint(std::vector<Span>& spans) {
  sort_by_start(spans);
  std::size_t reach = 0;
  std::size_t w = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    Span s = spans[i];
    if (s.start < reach) s.start = reach;
    if (s.start >= s.end) continue;
    reach = s.end;
    spans[w++] = s;
  }
  spans.resize(w);
}

}  // namespace ostrel
