// Repairs of raw candidates before they claim characters: edges that
// swallowed a party word, NER spans running over tab-separated cells, white
// space at the edges, and organisations that begin inside a person's name.
#include <algorithm>
#include <vector>

#include "resolve/steps.h"
#include "resolve/text_order.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

void fix_party_prefix_of(Span& s, const TextView& view) {
  if (s.kind != Kind::Org || s.start == 0 || s.end - s.start < 4) return;
  char32_t before = view.chars[s.start - 1];
  if (view.chars[s.start] == U'告' && (before == U'被' || before == U'原')) ++s.start;
}

// Cuts an NER span at its first tab; the pieces between later tabs go to
// `pieces`.
void split_at_tabs(Span& s, const TextView& view, std::vector<Span>& pieces) {
  if (s.source != Source::Ner) return;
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

void trim(Span& s, const TextView& view) {
  while (s.start < s.end && is_white_space(view.chars[s.start])) ++s.start;
  while (s.end > s.start && is_white_space(view.chars[s.end - 1])) --s.end;
}

// The characters of a candidate a little ahead in `order` are fetched early.
void prefetch_ends(const std::vector<Span>& spans, const TextOrder& order, std::size_t k,
                   const TextView& view) {
  constexpr std::size_t kAhead = 16;
  if (k + kAhead >= order.size()) return;
  const Span& ahead = spans[order[k + kAhead]];
  if (ahead.end <= view.chars.size() && ahead.start < ahead.end) {
    __builtin_prefetch(view.chars.data() + ahead.start);
    __builtin_prefetch(view.chars.data() + ahead.end - 1);
  }
}

}  // namespace

void fix_party_prefix(std::vector<Span>& spans, const TextView& view) {
  for (Span& s : spans) fix_party_prefix_of(s, view);
}

void split_ner_at_tabs(std::vector<Span>& spans, const TextView& view) {
  std::vector<Span> pieces;
  for (Span& s : spans) split_at_tabs(s, view, pieces);
  spans.insert(spans.end(), pieces.begin(), pieces.end());
}

void trim_spans(std::vector<Span>& spans, const TextView& view) {
  for (Span& s : spans) trim(s, view);
}

void prepare_candidates(std::vector<Span>& spans, const TextView& view) {
  TextOrder order;
  prepare_candidates(spans, view, order);
}

void prepare_candidates(std::vector<Span>& spans, const TextView& view, TextOrder& order) {
  // The repairs of a span read only its own characters and those next to
  // it, so on a large text they go in text order first; only the split at
  // tabs, which adds pieces in list order, waits for the pass in list
  // order, which does everything on a smaller text.
  order = TextOrder(spans, view.size());
  const std::size_t listed = spans.size();
  const bool by_parts = order.by_parts();
  if (by_parts) {
    PartStream stream(view.chars);
    for (std::size_t k = 0; k < order.size(); ++k) {
      prefetch_ends(spans, order, k, view);
      stream.step(spans[order[k]].start);
      Span& s = spans[order[k]];
      if (s.start > s.end || s.end > view.size() || s.source == Source::Ner) continue;
      fix_party_prefix_of(s, view);
      trim(s, view);
    }
  }
  std::vector<Span> pieces;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (!by_parts) prefetch_ends(spans, order, i, view);
    Span s = spans[i];
    if (s.start > s.end || s.end > view.size()) continue;
    if (!by_parts || s.source == Source::Ner) {
      fix_party_prefix_of(s, view);
      split_at_tabs(s, view, pieces);
      trim(s, view);
    }
    spans[kept++] = s;
  }
  spans.resize(kept);
  for (Span& piece : pieces) trim(piece, view);
  spans.insert(spans.end(), pieces.begin(), pieces.end());
  // The order still fits the list unless candidates went or pieces came.
  if (spans.size() != listed) order = TextOrder(spans, view.size());
}

void cut_org_after_person(std::vector<Span>& spans, const TextView& view) {
  // Sweep over positions: organisations in order of start, rule persons in
  // order of start. A person is active for an organisation starting at s
  // when a < s < b; once b <= s it is done for every later organisation
  // too. Of the active persons the first in list order that ends before
  // the organisation does wins.
  std::vector<std::size_t> persons;
  std::vector<std::size_t> orgs;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const Span& s = spans[i];
    if (s.kind == Kind::Person && s.source == Source::Rule && s.start < s.end) {
      persons.push_back(i);
    } else if (s.kind == Kind::Org && s.source != Source::User && s.start < s.end) {
      orgs.push_back(i);
    }
  }
  if (persons.empty() || orgs.empty()) return;
  auto by_start = [&](std::size_t a, std::size_t b) { return spans[a].start < spans[b].start; };
  std::stable_sort(persons.begin(), persons.end(), by_start);
  std::stable_sort(orgs.begin(), orgs.end(), by_start);

  // Person ranges are read before any organisation moves; organisations
  // never change persons, so reading them in place is the same.
  std::vector<std::size_t> active;  // indices into spans, persons with a < s
  std::size_t next_person = 0;
  for (std::size_t org : orgs) {
    Span& s = spans[org];
    while (next_person < persons.size() && spans[persons[next_person]].start < s.start) {
      active.push_back(persons[next_person++]);
    }
    std::erase_if(active, [&](std::size_t p) { return spans[p].end <= s.start; });
    std::size_t best = spans.size();
    for (std::size_t p : active) {
      if (spans[p].end < s.end && p < best) best = p;
    }
    if (best == spans.size()) continue;
    s.start = spans[best].end;
    while (s.start < s.end && (view.chars[s.start] == U'(' || view.chars[s.start] == U'（')) {
      ++s.start;
    }
  }
}

}  // namespace ostrel
