// Repairs of raw candidates before they claim characters: edges that
// swallowed a party word, NER spans running over tab-separated cells, white
// space at the edges, and organisations that begin inside a person's name.
#include <algorithm>
#include <string_view>
#include <vector>

#include "resolve/steps.h"
#include "resolve/text_order.h"
#include "rules/person_words.h"
#include "rules/rule_context.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

void fix_party_prefix_of(Span& s, const TextView& view) {
  if (s.kind != Kind::Org || s.start == 0 || s.end - s.start < 4) return;
  char32_t before = view.chars[s.start - 1];
  if (view.chars[s.start] == U'告' && (before == U'被' || before == U'原')) ++s.start;
}

// The titles of the person-name rules and those that follow only a full
// name, longest first so that 总经理 is cut before 经理 is.
const std::vector<std::u32string>& titles_after_names() {
  static const std::vector<std::u32string> titles = [] {
    std::vector<std::u32string> out;
    for (std::string_view list : {COMMON_SURNAME_TITLES, SURNAME_TITLES, FULL_NAME_TITLES}) {
      for (std::string_view word : split_bar_list(list)) {
        std::u32string title = chars_from_utf8(word);
        if (!title.empty() && std::find(out.begin(), out.end(), title) == out.end())
          out.push_back(std::move(title));
      }
    }
    std::stable_sort(out.begin(), out.end(), [](const std::u32string& a, const std::u32string& b) {
      return a.size() > b.size();
    });
    return out;
  }();
  return titles;
}

// A title the model took into a name ends the name, when at least two
// characters stay before it; a surname with a title (王老师) is left whole.
// A one-character title (总, 姐, 工) ends a given name as often (马赛总,
// 武东姐), so only longer ones are cut.
void cut_title(Span& s, const TextView& view) {
  if (s.kind != Kind::Person || s.start >= s.end || s.end > view.size() || s.end - s.start < 4)
    return;
  const std::u32string_view text(view.chars.data() + s.start, s.end - s.start);
  for (std::u32string_view title : titles_after_names()) {
    if (title.size() < 2 || text.size() < title.size() + 2 || !text.ends_with(title)) continue;
    const std::size_t end = s.end - title.size();
    if (!is_white_space(view.chars[end - 1])) s.end = end;
    return;
  }
}

// What parts text at a position: nothing, a line's edge, or a table cell's
// edge (a tab or a run of two or more white-space characters).
enum class Edge { None, Line, Cell };

Edge edge_before(const TextView& view, std::size_t at) {
  if (at == 0) return Edge::Line;
  const char32_t c = view.chars[at - 1];
  if (c == U'\t') return Edge::Cell;
  if (c == U'\n' || c == U'\r') return Edge::Line;
  if (at >= 2 && is_white_space(c) && is_white_space(view.chars[at - 2])) return Edge::Cell;
  return Edge::None;
}

Edge edge_after(const TextView& view, std::size_t at) {
  if (at >= view.size()) return Edge::Line;
  const char32_t c = view.chars[at];
  if (c == U'\t') return Edge::Cell;
  if (c == U'\n' || c == U'\r') return Edge::Line;
  if (at + 1 < view.size() && is_white_space(c) && is_white_space(view.chars[at + 1]))
    return Edge::Cell;
  return Edge::None;
}

bool all_cjk(const TextView& view, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (!is_cjk(view.chars[i])) return false;
  }
  return true;
}

// Whether [start, end) stands between 在, at most three Han characters
// before it, and 召开 or 举行 right after it: the place of a meeting
// (在旧金山召开).
bool is_place_of_meeting(const TextView& view, std::size_t start, std::size_t end) {
  const std::u32string_view after = std::u32string_view(view.chars).substr(end, 2);
  if (std::find(MEETING_WORDS.begin(), MEETING_WORDS.end(), after) == MEETING_WORDS.end())
    return false;
  for (std::size_t k = 1; k <= 4 && k <= start; ++k) {
    const char32_t c = view.chars[start - k];
    if (c == U'在') return true;
    if (!is_cjk(c)) return false;
  }
  return false;
}

// A model name that ran into the word after it ends before that word: a
// name of three or more Han characters that takes a word of
// WORDS_AFTER_NAMES whole (在牡康召开) or its first character, or that ends
// on 在 before a number (被保险人张儿在2023年). What stays is dropped
// (emptied, for plausibility to drop it) where it was cut and is the place
// of a meeting, or where it is a common word (申请) the model read as a name.
void cut_words_from_name(Span& s, const TextView& view) {
  if (s.kind != Kind::Person || s.start >= s.end || s.end > view.size()) return;
  const std::u32string_view chars = view.chars;
  const std::size_t old_end = s.end;
  if (s.end - s.start >= 3 && all_cjk(view, s.start, s.end)) {
    for (std::u32string_view word : WORDS_AFTER_NAMES) {
      if (chars.substr(s.end - word.size(), word.size()) == word) {
        s.end -= word.size();
        break;
      }
      if (chars.substr(s.end - 1, word.size()) == word) {
        --s.end;
        break;
      }
    }
  }
  // Only before a date or a number (张儿在2023年): a name may end on 在 itself.
  auto number_follows = [&](std::size_t at) {
    if (at >= chars.size()) return false;
    const char32_t c = chars[at];
    return (c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９') ||
           std::u32string_view(U"〇一二三四五六七八九十两").find(c) != std::u32string_view::npos;
  };
  if (s.end - s.start >= 3 && chars[s.end - 1] == U'在' && all_cjk(view, s.start, s.end) &&
      number_follows(s.end)) {
    --s.end;
  }
  // Only a name the model ran into the meeting word with (在牡康召开): one
  // that ends before it may be a person's (在原告李明举行婚礼时).
  if (s.end != old_end && is_place_of_meeting(view, s.start, s.end)) {
    s.end = s.start;
  } else if (s.end == old_end && s.end - s.start == 2 &&
             starts_with_person_stop_word(view.slice(s.start, s.end))) {
    s.end = s.start;
  }
}

// The model never sees white space, so in a table cell it reads the next
// cell's first character as the name's own or stops one short (张少家⏎ read
// as 张少). A person's span one Han character short of a whole cell of two
// to four Han characters, with a cell's edge on at least one side, takes the
// whole cell.
void fill_table_cell(Span& s, const TextView& view) {
  if (s.kind != Kind::Person || s.start >= s.end || s.end > view.size() || s.end - s.start < 2 ||
      !all_cjk(view, s.start, s.end)) {
    return;
  }
  auto is_cell = [&](std::size_t a, std::size_t b) {
    if (b - a > 4 || !all_cjk(view, a, b)) return false;
    const Edge left = edge_before(view, a);
    const Edge right = edge_after(view, b);
    return left != Edge::None && right != Edge::None && (left == Edge::Cell || right == Edge::Cell);
  };
  if (is_cell(s.start, s.end)) return;
  if (s.end < view.size() && is_cell(s.start, s.end + 1)) {
    ++s.end;
  } else if (s.start > 0 && is_cell(s.start - 1, s.end)) {
    --s.start;
  }
}

// How many characters of [from, to) are not white space.
std::size_t visible_count(const TextView& view, std::size_t from, std::size_t to) {
  return static_cast<std::size_t>(
      std::count_if(view.chars.begin() + static_cast<std::ptrdiff_t>(from),
                    view.chars.begin() + static_cast<std::ptrdiff_t>(to),
                    [](char32_t c) { return !is_white_space(c); }));
}

// Cuts an NER span at its first tab; the pieces between later tabs go to
// `pieces`. A person's span is cut the same way at a run of two or more
// white-space characters after two characters of it: the model never sees
// white space, and such a run parts the cells of a table laid out with
// spaces (张明  基本工资), while a form that spaces a name out (王　芳)
// puts one. A title at the end of a person's piece is cut off.
void split_at_tabs(Span& s, const TextView& view, std::vector<Span>& pieces) {
  if (s.source != Source::Ner) return;
  const bool person = s.kind == Kind::Person;
  const std::size_t old_end = s.end;
  const std::size_t first_piece = pieces.size();
  bool cut = false;
  std::size_t piece_start = s.start;
  auto close_piece = [&](std::size_t at, std::size_t next) {
    if (!cut) {
      s.end = at;  // the part before the first cut stays in place
      cut = true;
    } else if (at > piece_start) {
      pieces.push_back(Span{piece_start, at, s.kind, s.source});
    }
    piece_start = next;
  };
  for (std::size_t i = s.start; i < old_end; ++i) {
    if (view.chars[i] == U'\t') {
      close_piece(i, i + 1);
      continue;
    }
    if (!person || !is_white_space(view.chars[i])) continue;
    std::size_t gap_end = i;
    while (gap_end < old_end && view.chars[gap_end] != U'\t' && is_white_space(view.chars[gap_end]))
      ++gap_end;
    if (gap_end - i >= 2 && visible_count(view, piece_start, i) >= 2) close_piece(i, gap_end);
    i = gap_end - 1;
  }
  if (cut && piece_start < old_end) {
    pieces.push_back(Span{piece_start, old_end, s.kind, s.source});
  }
  if (!person) return;
  fill_table_cell(s, view);
  cut_title(s, view);
  cut_words_from_name(s, view);
  for (std::size_t k = first_piece; k < pieces.size(); ++k) {
    fill_table_cell(pieces[k], view);
    cut_title(pieces[k], view);
    cut_words_from_name(pieces[k], view);
  }
}

void trim(Span& s, const TextView& view) {
  while (s.start < s.end && is_white_space(view.chars[s.start])) ++s.start;
  while (s.end > s.start && is_white_space(view.chars[s.end - 1])) --s.end;
}

// A line's end or a tab.
constexpr bool is_break(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Whether the white space from `at` on, before `limit`, holds a break.
bool break_in_gap_from(const TextView& view, std::size_t at, std::size_t limit) {
  for (; at < limit && is_white_space(view.chars[at]); ++at) {
    if (is_break(view.chars[at])) return true;
  }
  return false;
}

// Whether the white space ending at `at` (exclusive), after `floor`, holds
// a break.
bool break_in_gap_to(const TextView& view, std::size_t at, std::size_t floor) {
  for (; at > floor && is_white_space(view.chars[at - 1]); --at) {
    if (is_break(view.chars[at - 1])) return true;
  }
  return false;
}

// A count or a name does not run on over a line's end or a tab for one
// character: 15⏎个 and 阵列 183⏎份 are no counts, 1.3⏎% of a licence's
// version no percentage, and 黄⏎宇宙 of 天地玄黄⏎宇宙洪荒 no name. Such a
// name or number is emptied (plausibility drops it): the rest of it is not
// what was read. An amount or a date only loses the character, so that
// its value stays found. Spans of trimmed candidates; the user's own are
// left alone.
void cut_stray_edge_char(Span& s, const TextView& view) {
  if (s.source == Source::User || s.end - s.start < 3) return;
  const bool drop = s.kind == Kind::Person || s.kind == Kind::Number;
  if (!drop && s.kind != Kind::Money && s.kind != Kind::Date) return;
  const bool at_start = break_in_gap_from(view, s.start + 1, s.end);
  const bool at_end = break_in_gap_to(view, s.end - 1, s.start);
  if (!at_start && !at_end) return;
  if (drop) {
    s.end = s.start;
    return;
  }
  if (at_start) {
    ++s.start;
    while (s.start < s.end && is_white_space(view.chars[s.start])) ++s.start;
  }
  if (at_end && s.end > s.start) {
    --s.end;
    while (s.end > s.start && is_white_space(view.chars[s.end - 1])) --s.end;
  }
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

void cut_stray_edge_chars(std::vector<Span>& spans, const TextView& view) {
  for (Span& s : spans) cut_stray_edge_char(s, view);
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
      cut_stray_edge_char(s, view);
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
      cut_stray_edge_char(s, view);
    }
    spans[kept++] = s;
  }
  spans.resize(kept);
  for (Span& piece : pieces) {
    trim(piece, view);
    cut_stray_edge_char(piece, view);
  }
  spans.insert(spans.end(), pieces.begin(), pieces.end());
  // The order still fits the list unless candidates went or pieces came.
  if (spans.size() != listed) order = TextOrder(spans, view.size());
}

void drop_titles_after_model_names(std::vector<Span>& spans, const TextView& view) {
  // The rules read a form of address as a surname and a title (王老师), so
  // after a full name they take the name's last character for the surname
  // (高梁通老师 gives 通老师). Where the model's name ends on that very
  // character the title follows a name the model found whole, and the
  // rule's guess is emptied (plausibility drops it) rather than merged into
  // the name.
  std::vector<std::size_t> name_ends;
  for (const Span& s : spans) {
    if (s.kind == Kind::Person && s.source == Source::Ner && s.start + 2 <= s.end &&
        s.end <= view.size()) {
      name_ends.push_back(s.end);
    }
  }
  if (name_ends.empty()) return;
  std::sort(name_ends.begin(), name_ends.end());
  for (Span& s : spans) {
    if (s.kind != Kind::Person || s.source != Source::Rule || s.start == 0 ||
        s.end <= s.start + 2 || s.end > view.size()) {
      continue;
    }
    if (!std::binary_search(name_ends.begin(), name_ends.end(), s.start + 1)) continue;
    const std::u32string_view rest(view.chars.data() + s.start + 1, s.end - s.start - 1);
    const std::vector<std::u32string>& titles = titles_after_names();
    if (std::find(titles.begin(), titles.end(), rest) != titles.end()) {
      s.end = s.start;
    }
  }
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
