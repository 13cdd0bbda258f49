// Repairs of raw candidates before they claim characters: edges that
// swallowed a party word, NER spans running over tab-separated cells, white
// space at the edges, and organisations that begin inside a person's name.
#include <vector>

#include "resolve/steps.h"
#include "text/unicode.h"

namespace ostrel {

void fix_party_prefix(std::vector<Span>& spans, const TextView& view) {
  for (Span& s : spans) {
    if (s.kind != Kind::Org || s.start == 0 || s.end - s.start < 4) continue;
    char32_t before = view.chars[s.start - 1];
    if (view.chars[s.start] == U'告' && (before == U'被' || before == U'原')) ++s.start;
  }
}

void split_ner_at_tabs(std::vector<Span>& spans, const TextView& view) {
  std::vector<Span> pieces;
  for (Span& s : spans) {
    if (s.source != Source::Ner) continue;
    const std::size_t old_end = s.end;
    bool cut = false;
    std::size_t piece_start = s.start;
    for (std::size_t i = s.start; i < old_end; ++i) {
      if (view.chars[i] != U'\t') continue;
      if (!cut) {
        s.end = i;  // the part before the first tab stays in place
        cut = true;
      } else if (i > piece_start) {
        pieces.push_back(Span{piece_start, i, s.kind, s.source});
      }
      piece_start = i + 1;
    }
    if (cut && piece_start < old_end) {
      pieces.push_back(Span{piece_start, old_end, s.kind, s.source});
    }
  }
  spans.insert(spans.end(), pieces.begin(), pieces.end());
}

void trim_spans(std::vector<Span>& spans, const TextView& view) {
  for (Span& s : spans) {
    while (s.start < s.end && is_white_space(view.chars[s.start])) ++s.start;
    while (s.end > s.start && is_white_space(view.chars[s.end - 1])) --s.end;
  }
}

void cut_org_after_person(std::vector<Span>& spans, const TextView& view) {
  // Only positions where an organisation starts are looked up, so each rule
  // person is listed at those of its inner positions, in list order: the
  // work stays proportional to the length of the person candidates.
  const std::size_t n = view.size();
  std::vector<char> org_start(n + 1, 0);
  bool any_org = false;
  bool any_person = false;
  for (const Span& s : spans) {
    if (s.kind == Kind::Org && s.source != Source::User && s.start < s.end) {
      org_start[s.start] = 1;
      any_org = true;
    } else if (s.kind == Kind::Person && s.source == Source::Rule) {
      any_person = true;
    }
  }
  if (!any_org || !any_person) return;

  std::vector<uint32_t> offsets(n + 2, 0);
  auto for_each_person_at_org_start = [&](auto&& f) {
    for (std::size_t idx = 0; idx < spans.size(); ++idx) {
      const Span& p = spans[idx];
      if (p.kind != Kind::Person || p.source != Source::Rule) continue;
      for (std::size_t pos = p.start + 1; pos < p.end; ++pos) {
        if (org_start[pos]) f(pos, idx);
      }
    }
  };
  for_each_person_at_org_start([&](std::size_t pos, std::size_t) { ++offsets[pos + 1]; });
  for (std::size_t i = 1; i < offsets.size(); ++i) offsets[i] += offsets[i - 1];
  std::vector<uint32_t> persons(offsets.back());
  std::vector<uint32_t> fill(offsets.begin(), offsets.end() - 1);
  for_each_person_at_org_start(
      [&](std::size_t pos, std::size_t idx) { persons[fill[pos]++] = static_cast<uint32_t>(idx); });
  // Person ranges are read before any organisation moves; organisations
  // never change persons, so reading them in place is the same.
  for (Span& s : spans) {
    if (s.kind != Kind::Org || s.source == Source::User || s.start >= s.end) continue;
    for (uint32_t k = offsets[s.start]; k < offsets[s.start + 1]; ++k) {
      const Span& p = spans[persons[k]];
      if (p.end >= s.end) continue;
      s.start = p.end;
      while (s.start < s.end && (view.chars[s.start] == U'(' || view.chars[s.start] == U'（')) {
        ++s.start;
      }
      break;
    }
  }
}

}  // namespace ostrel
