#include "resolve/plausibility.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <string>
#include <unordered_map>
#include <vector>

#include "resolve/org_filter.h"
#include "resolve/plausibility_words.h"
#include "resolve/text_order.h"
#include "resolve/word_match.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

constexpr std::u32string_view kChineseNumerals = U"一二三四五六七八九十百千万零两";

const WordSet& generic_bodies() {
  static const WordSet set(GENERIC_BODIES);
  return set;
}

const WordSet& state_bodies() {
  static const WordSet set(STATE_BODY_NAMES);
  return set;
}

const WordSet& department_names() {
  static const WordSet set(DEPARTMENT_NAMES);
  return set;
}

// Whether a word of a constant list occurs in the text, through one finder
// per list.
template <const auto& kWords>
bool contains_word_of(std::string_view text) {
  static const WordFinder finder(kWords);
  return finder.found_in(text);
}

// The candidate as the rules see it: its bytes, its characters and the
// characters just outside it (0 where the text ends).
struct Candidate {
  const Span& span;
  const TextView& view;
  std::string_view text;
  std::u32string_view chars;
  char32_t prev = 0;
  char32_t next = 0;

  Candidate(const Span& s, const TextView& v)
      : span(s),
        view(v),
        text(v.slice(s.start, s.end)),
        chars(std::u32string_view(v.chars).substr(s.start, s.end - s.start)),
        prev(s.start > 0 ? v.chars[s.start - 1] : 0),
        next(v.at(s.end)) {}

  std::size_t size() const { return chars.size(); }
  // The whole ideograph block: its last rows hold common surnames and
  // given-name characters (黄, 龙, 齐, 黎, 鹏, 鸿), and a count that left
  // them out dropped names such as 黄甲 as if they had one character.
  std::size_t cjk_count() const {
    return static_cast<std::size_t>(std::count_if(chars.begin(), chars.end(), is_cjk));
  }
  std::string_view before(std::size_t n) const {
    return view.slice(span.start - std::min(span.start, n), span.start);
  }
  std::string_view after(std::size_t n) const {
    return view.slice(span.end, std::min(view.size(), span.end + n));
  }
};

bool is_ascii_only(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool contains_ascii_letter(std::u32string_view chars) {
  return std::any_of(chars.begin(), chars.end(), is_ascii_alpha);
}

bool leader_next_to_title(const Candidate& c) {
  std::string_view before = c.before(5);
  std::string_view after = c.after(3);
  return ends_with_listed(before, TITLE_WORDS) || starts_with_listed(after, TITLE_WORDS);
}

bool plausible_person(const Candidate& c) {
  if (c.size() == 2 && is_listed(c.text, LEADER_NAMES_TWO)) return false;
  if (is_listed(c.text, LEADER_NAMES_TITLED) && leader_next_to_title(c)) return false;
  if (c.size() == 3 && is_listed(c.text, LEADER_NAMES_THREE)) return false;
  if (contains_word_of<PERSON_LABEL_WORDS>(c.text)) return false;
  const Source source = c.span.source;
  if (source == Source::User) return true;
  if (is_ascii_only(c.text) && contains_english_stop_word(c.text, source)) return false;
  if (source == Source::Ner && c.cjk_count() < 2) return contains_ascii_letter(c.chars);
  return true;
}

std::string without_all(std::string_view text, std::string_view word) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(word, pos)) != std::string_view::npos;
       pos = hit + word.size()) {
    out.append(text.substr(pos, hit - pos));
  }
  out.append(text.substr(pos));
  return out;
}

bool ends_with_place_ending(std::string_view text) {
  if (ends_with_listed(text, PLACE_ENDINGS_SHORT)) return true;
  return text.size() >= 6 && ends_with_listed(text, PLACE_ENDINGS_LONG);
}

bool plausible_address(const Candidate& c) {
  const Source source = c.span.source;
  if (source != Source::User && c.prev == U'《' && contains_word_of<DOCUMENT_WORDS>(c.text)) {
    return false;
  }
  if (source == Source::Ner) {
    if (c.size() < 3) return false;
    if (contains_word_of<ROAD_LINE_WORDS>(c.text)) {
      std::string rest = without_all(c.text, "公路");
      if (rest.find("路") == std::string::npos && !contains_word_of<FINE_ADDRESS_WORDS>(c.text)) {
        return false;
      }
    }
  }
  std::string_view label = trim_end_set(c.before(8), U" \t:：\u3000");
  if (ends_with_listed(label, ADDRESS_LABELS)) return true;
  bool area = c.text.size() >= 6 && ends_with_listed(c.text, AREA_ENDINGS);
  if (!area && is_region_only(c.chars)) return false;
  if (is_listed(c.text, ROOM_NAMES)) return false;
  if (contains_ascii_digit(c.chars) || contains_word_of<ADDRESS_WORDS>(c.text)) return true;
  if (c.text.size() < 3) return false;
  if (ends_with_place_ending(c.text)) return c.size() >= 3;
  return false;
}

// Characters that begin (or end) a word of some lists, for the basic plane;
// characters beyond it always pass. A cheap refusal before words are
// looked up: a text that is a word begins and ends with such characters.
class WordEdges {
 public:
  template <class... Lists>
  explicit WordEdges(const Lists&... lists) {
    (add(lists), ...);
  }
  bool may_begin(char32_t c) const { return c >= kPlane || firsts_[c]; }
  bool may_end(char32_t c) const { return c >= kPlane || lasts_[c]; }

 private:
  static constexpr char32_t kPlane = 0x10000;
  template <class List>
  void add(const List& words) {
    for (std::string_view w : words) {
      const std::u32string chars = chars_from_utf8(w);
      if (chars.empty()) continue;
      if (chars.front() < kPlane) firsts_[chars.front()] = true;
      if (chars.back() < kPlane) lasts_[chars.back()] = true;
    }
  }
  std::bitset<kPlane> firsts_;
  std::bitset<kPlane> lasts_;
};

// The candidate widened by up to two characters before and three after names
// a generic or national body: it is a fragment of that name (人民法 + 院).
bool is_fragment_of_body_name(const Candidate& c) {
  static const WordEdges edges(GENERIC_BODIES, STATE_BODY_NAMES);
  const WordSet& generic = generic_bodies();
  const WordSet& state = state_bodies();
  const std::size_t start = c.span.start;
  const std::size_t end = c.span.end;
  const std::u32string& chars = c.view.chars;
  const std::size_t max_bytes = std::max(generic.longest(), state.longest());
  const std::size_t before = std::min<std::size_t>(start, 2);
  const std::size_t after = std::min<std::size_t>(c.view.size() - end, 3);
  // Only widenings that begin and end as a listed name does are looked up,
  // and the byte offsets of their edges found then, once each.
  constexpr std::size_t kUnknown = SIZE_MAX;
  std::array<std::size_t, 4> to{kUnknown, kUnknown, kUnknown, kUnknown};
  for (std::size_t k = 0; k <= before; ++k) {
    if (!edges.may_begin(chars[start - k])) continue;
    const std::size_t from = c.view.byte_at_char(start - k);
    for (std::size_t j = 0; j <= after; ++j) {
      if (k == 0 && j == 0) continue;
      if (!edges.may_end(chars[end + j - 1])) continue;
      if (to[j] == kUnknown) to[j] = c.view.byte_at_char(end + j);
      std::string_view s = c.view.text.substr(from, to[j] - from);
      if (s.size() > max_bytes) break;
      if (generic.contains(s) || state.contains(s)) return true;
    }
  }
  return false;
}

bool relation_word_covers_end(const Candidate& c) {
  const std::size_t start = c.span.start;
  const std::size_t end = c.span.end;
  const std::size_t from = start - std::min<std::size_t>(start, 8);
  const std::size_t to = std::min(c.view.size(), end + 8);
  // Most windows hold no relation word at all, and most not even a
  // character one begins with.
  static const WordEdges edges(RELATION_WORDS);
  const std::u32string& chars = c.view.chars;
  if (std::none_of(chars.begin() + static_cast<std::ptrdiff_t>(from),
                   chars.begin() + static_cast<std::ptrdiff_t>(to),
                   [](char32_t ch) { return edges.may_begin(ch); })) {
    return false;
  }
  std::string_view window = c.view.slice(from, to);
  if (!contains_word_of<RELATION_WORDS>(window)) return false;
  const std::size_t base = c.view.byte_at_char(from);
  static const auto kWordChars = [] {
    std::array<std::size_t, RELATION_WORDS.size()> counts{};
    for (std::size_t w = 0; w < RELATION_WORDS.size(); ++w)
      counts[w] = count_chars(RELATION_WORDS[w]);
    return counts;
  }();
  for (std::size_t w = 0; w < RELATION_WORDS.size(); ++w) {
    const std::string_view word = RELATION_WORDS[w];
    const std::size_t word_chars = kWordChars[w];
    for (std::size_t hit = window.find(word); hit != std::string_view::npos;
         hit = window.find(word, hit + word.size())) {
      std::size_t p = c.view.char_at_byte(base + hit);
      if (p <= start + 4 && p < end && p + word_chars >= end) return true;
    }
  }
  return false;
}

bool plausible_org(const Candidate& c) {
  const Source source = c.span.source;
  const std::string_view text = c.text;
  if (source != Source::User) {
    if (contains_word_of<TIME_WORDS>(text)) return false;
    if (c.size() >= 2 && is_char_of(c.chars[0], COUNT_CHARS) &&
        is_char_of(c.chars[1], CLASSIFIER_CHARS)) {
      return false;
    }
    if (is_fragment_of_body_name(c)) return false;
  }
  if (contains_word_of<SCOPE_WORDS>(text)) return false;
  if (is_listed(text, ORGAN_WORDS)) return false;
  if (c.size() >= 2 && std::string_view("中华人民共和国").find(text) != std::string_view::npos) {
    return false;
  }
  if (relation_word_covers_end(c)) return false;
  if (text.size() >= 6 && text.ends_with("中心") && c.next == U'组') return false;
  if (source == Source::Ner && is_org_word_pair(c.next, c.view.chars, c.span.end)) return false;
  bool department_ending = text.size() >= 6 && (text.ends_with("部门") || text.ends_with("机构") ||
                                                (text.ends_with("协会") && c.size() <= 4));
  if (department_ending && !contains_word_of<DEPARTMENT_RESCUE_WORDS>(text)) return false;
  if (generic_bodies().contains(text)) return false;
  if (is_road_char(c.next) && c.size() < 5) return false;
  if (is_generic_unit_reference(text) || is_generic_body_name(text, true)) return false;
  if (is_unit_char(c.next)) {
    std::string with_next(text);
    append_utf8(with_next, c.next);
    if (is_generic_unit_reference(with_next)) return false;
  }
  if (source != Source::Ner) return true;

  const char32_t prev = c.span.start == 0 ? U' ' : c.prev;
  bool short_name = c.size() <= 2 && prev != U'、' && c.next != U'、';
  if (short_name && !is_function_word(prev)) return false;
  if (c.size() < 7 && ends_with_region_char(c.chars)) return false;
  if (!has_non_numeral(c.chars)) return false;
  if (trim_leading_ordinals(text) == "法庭") return false;
  if (c.cjk_count() < 2 || text.ends_with("警方") || starts_with_digit(c.chars)) return false;
  if (c.prev == U'以' && (text.starts_with("上") || text.starts_with("下"))) return false;
  return !ends_with_stop_char(c.chars);
}

// The checks of plausible_person and plausible_org for a candidate of a
// source they treat alike (Rule, Dict, Unsure), split into those that read
// only the candidate's own text and those that read around it. Every check
// refuses on its own, so a candidate passes when neither part refuses.
bool is_judged_alike(Source source) {
  return source == Source::Rule || source == Source::Dict || source == Source::Unsure;
}

bool person_text_refused(const Candidate& c) {
  if (c.size() == 2 && is_listed(c.text, LEADER_NAMES_TWO)) return true;
  if (c.size() == 3 && is_listed(c.text, LEADER_NAMES_THREE)) return true;
  if (contains_word_of<PERSON_LABEL_WORDS>(c.text)) return true;
  return is_ascii_only(c.text) && contains_english_stop_word(c.text, c.span.source);
}

// Only a titled leader's name reads around it.
bool person_is_titled_leader(const Candidate& c) {
  return is_listed(c.text, LEADER_NAMES_TITLED);
}

bool org_text_refused(const Candidate& c) {
  const std::string_view text = c.text;
  if (contains_word_of<TIME_WORDS>(text)) return true;
  if (c.size() >= 2 && is_char_of(c.chars[0], COUNT_CHARS) &&
      is_char_of(c.chars[1], CLASSIFIER_CHARS)) {
    return true;
  }
  if (contains_word_of<SCOPE_WORDS>(text)) return true;
  if (is_listed(text, ORGAN_WORDS)) return true;
  if (c.size() >= 2 && std::string_view("中华人民共和国").find(text) != std::string_view::npos) {
    return true;
  }
  bool department_ending = text.size() >= 6 && (text.ends_with("部门") || text.ends_with("机构") ||
                                                (text.ends_with("协会") && c.size() <= 4));
  if (department_ending && !contains_word_of<DEPARTMENT_RESCUE_WORDS>(text)) return true;
  if (generic_bodies().contains(text)) return true;
  return is_generic_unit_reference(text) || is_generic_body_name(text, true);
}

bool org_context_refused(const Candidate& c) {
  if (is_fragment_of_body_name(c)) return true;
  if (relation_word_covers_end(c)) return true;
  if (c.text.size() >= 6 && c.text.ends_with("中心") && c.next == U'组') return true;
  if (is_road_char(c.next) && c.size() < 5) return true;
  if (is_unit_char(c.next)) {
    std::string with_next(c.text);
    append_utf8(with_next, c.next);
    if (is_generic_unit_reference(with_next)) return true;
  }
  return false;
}

// Whether the first (or last) character of a text is the first (or last)
// character of a word of a constant list: a cheap refusal before the list
// is walked.
template <const auto& kWords, bool kLast>
bool edge_char_fits(std::string_view text) {
  static const std::u32string edges = [] {
    std::u32string out;
    for (std::string_view w : kWords) {
      std::u32string chars = chars_from_utf8(w);
      if (!chars.empty()) out.push_back(kLast ? chars.back() : chars.front());
    }
    return out;
  }();
  if (text.empty()) return false;
  std::size_t i = 0;
  if constexpr (kLast) {
    i = text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  }
  return edges.find(decode_utf8(text, i)) != std::u32string::npos;
}

// Removes one unit prefix that leaves at least one character behind.
bool drop_unit_prefix(std::string_view& text) {
  if (!edge_char_fits<UNIT_PREFIXES, false>(text)) return false;
  for (std::string_view prefix : UNIT_PREFIXES) {
    if (text.size() > prefix.size() && text.starts_with(prefix)) {
      text.remove_prefix(prefix.size());
      return true;
    }
  }
  return false;
}

bool is_department_with_suffix(std::string_view text) {
  if (!edge_char_fits<DEPARTMENT_SUFFIXES, true>(text)) return false;
  for (std::string_view suffix : DEPARTMENT_SUFFIXES) {
    if (text.size() > suffix.size() && text.ends_with(suffix) &&
        department_names().contains(text.substr(0, text.size() - suffix.size()))) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool is_plausible_span(const Span& span, const TextView& view) {
  if (span.start >= span.end || span.end > view.size()) return false;
  switch (span.kind) {
    case Kind::Person:
      return plausible_person(Candidate(span, view));
    case Kind::Address:
      return plausible_address(Candidate(span, view));
    case Kind::Org:
      return plausible_org(Candidate(span, view));
    default:
      return true;
  }
}

uint64_t* PlausibilityMemo::find(std::vector<uint64_t>& slots, uint64_t key) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = home_of(key, slots);; i = (i + 1) & mask) {
    uint64_t& slot = slots[i];
    if (slot == 0 || (slot & ~kVerdict) == key) return &slot;
  }
}

void PlausibilityMemo::split_for(std::size_t chars) {
  // A smaller text keeps one table, which the last level of cache holds.
  if (chars <= TextOrder::kSmallText) {
    part_shift_ = 63;
    parts_.resize(1);
    return;
  }
  part_shift_ = TextOrder::kPartShift;
  parts_.resize((chars >> part_shift_) + 1);
}

void PlausibilityMemo::grow(Part& part) {
  // One table starts as large as before the split; the tables of parts
  // start small, there being many of them.
  const std::size_t first = parts_.size() == 1 ? 1024 : 64;
  std::vector<uint64_t> old = std::move(part.slots);
  part.slots.assign(old.empty() ? first : old.size() * 2, 0);
  for (const uint64_t slot : old) {
    if (slot != 0) *find(part.slots, slot & ~kVerdict) = slot;
  }
}

bool PlausibilityMemo::plausible(const Span& span, const TextView& view) {
  // Only three kinds are judged; the rest pass without work worth saving.
  const bool judged =
      span.kind == Kind::Person || span.kind == Kind::Address || span.kind == Kind::Org;
  // Positions are kept in 32 bits and lengths in 15; an empty span never
  // reaches the table, which leaves length 0 to mark empty slots.
  if (!judged || span.end > UINT32_MAX || span.start >= span.end ||
      span.end - span.start > kLongestLength) {
    return is_plausible_span(span, view);
  }
  if (parts_.empty()) split_for(view.size());
  Part& part = parts_[part_of(span.start)];
  const uint64_t key = key_of(span);
  if (!learning_) {
    const uint64_t* known = part.slots.empty() ? nullptr : find(part.slots, key);
    return known && *known != 0 ? (*known & kVerdict) != 0 : judge(span, view);
  }
  // Filled to at most three quarters.
  if (4 * (part.used + 1) > 3 * part.slots.size()) grow(part);
  uint64_t* slot = find(part.slots, key);
  if (*slot == 0) {
    *slot = key | (judge(span, view) ? kVerdict : 0);
    ++part.used;
  }
  return (*slot & kVerdict) != 0;
}

bool PlausibilityMemo::judge(const Span& span, const TextView& view) {
  if (span.kind == Kind::Address || !is_judged_alike(span.source) || span.end > view.size()) {
    return is_plausible_span(span, view);
  }
  const Candidate c(span, view);
  const bool person = span.kind == Kind::Person;
  // The text's own checks, once per text: names come back again and again.
  std::unordered_map<std::string_view, uint8_t>& seen = person ? person_texts_ : org_texts_;
  uint8_t verdict;
  if (auto it = seen.find(c.text); it != seen.end()) {
    verdict = it->second;
  } else {
    verdict = person ? (person_text_refused(c) ? kRefused : 0) |
                           (person_is_titled_leader(c) ? kTitledLeader : 0)
                     : (org_text_refused(c) ? kRefused : 0);
    if (person_texts_.size() + org_texts_.size() < kMaxTexts) seen.emplace(c.text, verdict);
  }
  if (verdict & kRefused) return false;
  if (person) return !((verdict & kTitledLeader) && leader_next_to_title(c));
  return !org_context_refused(c);
}

bool contains_english_stop_word(std::string_view text, Source source) {
  std::vector<std::u32string> words;
  std::u32string word;
  for (std::size_t i = 0; i < text.size();) {
    char32_t ch = decode_utf8(text, i);
    if (is_white_space(ch)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(ch);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  if (words.empty()) return true;

  for (const std::u32string& w : words) {
    // An initial, not the article (Kathryn A. Hargreaves).
    if (w.size() == 2 && is_ascii_upper(w[0]) && w[1] == U'.') continue;
    std::size_t a = 0;
    std::size_t b = w.size();
    while (a < b && !is_ascii_alpha(w[a])) ++a;
    while (b > a && !is_ascii_alpha(w[b - 1])) --b;
    std::string core;
    for (std::size_t i = a; i < b; ++i) core.push_back(static_cast<char>(ascii_lower(w[i])));
    if (is_listed(core, ENGLISH_STOP_WORDS)) return true;
  }
  if (source != Source::Ner) return false;
  bool has_capital = std::any_of(words.begin(), words.end(), [](const std::u32string& w) {
    return std::any_of(w.begin(), w.end(), is_ascii_upper);
  });
  if (!has_capital) return true;
  // A capital exists: only a short all-capital acronym (IBM) is dropped.
  return text.size() <= 4 && std::all_of(text.begin(), text.end(), [](char ch) {
           return is_ascii_upper(static_cast<unsigned char>(ch));
         });
}

bool is_generic_body_name(std::string_view text) {
  return is_generic_body_name(text, false);
}

bool is_generic_body_name(std::string_view text, bool unit_reference_refused) {
  std::string_view t = trim_leading_function_words(text);
  if (t.empty()) return false;
  // Nothing trimmed: the caller already knows t is no unit reference.
  const bool known = unit_reference_refused && t.size() == text.size();
  if (!known && is_generic_unit_reference(t)) return true;
  if (generic_bodies().contains(t)) return true;
  for (const LocalOfficePrefix& prefix : LOCAL_OFFICE_PREFIXES) {
    if (prefix.needs_six_bytes && t.size() < 6) continue;
    if (!t.starts_with(prefix.word)) continue;
    if (is_listed(t.substr(prefix.word.size()), LOCAL_OFFICES)) return true;
    break;
  }
  return is_listed(t, FIXED_BODY_PHRASES);
}

bool is_generic_unit_reference(std::string_view text) {
  // Each of the two rounds tries the whole prefix list again, so 本公司 and
  // 我院 go as well as a doubled prefix such as 本院我院.
  std::string_view rest = text;
  if (drop_unit_prefix(rest)) drop_unit_prefix(rest);
  constexpr std::string_view kBu = "部";
  if (rest.ends_with(kBu)) {
    std::string folded(trim_trailing_numerals(rest.substr(0, rest.size() - kBu.size())));
    folded.append(kBu);
    return is_department_with_suffix(folded);
  }
  return is_department_with_suffix(rest);
}

bool is_org_word_pair(char32_t next, std::u32string_view chars, std::size_t position) {
  if (next == 0 || position == 0 || position > chars.size()) return false;
  const char32_t last = chars[position - 1];
  for (std::string_view pair : ORG_WORD_PAIRS) {
    std::size_t i = 0;
    if (decode_utf8(pair, i) == last && decode_utf8(pair, i) == next && i == pair.size()) {
      return true;
    }
  }
  return false;
}

bool is_region_only(std::string_view text) {
  return is_region_only(chars_from_utf8(text));
}

bool is_region_only(std::u32string_view chars) {
  // Decides the full match of
  //   ^(?:[\p{Han}]{1,7}?(?:省|自治区|市|地区|自治州|州|盟|区|县|旗|街道|镇|乡))+$
  // by dynamic programming over the positions a repetition can end at, which
  // stays linear where a backtracking matcher can explode on long runs.
  static constexpr std::array<std::u32string_view, 13> kEndings = {
      U"省", U"自治区", U"市", U"地区", U"自治州", U"州", U"盟",
      U"区", U"县",     U"旗", U"街道", U"镇",     U"乡"};
  const std::size_t n = chars.size();
  // The last repetition ends the text, so its ending's last character does.
  if (n == 0 || !is_char_of(chars.back(), U"省区市州盟县旗道镇乡")) return false;
  std::vector<char> reach(n + 1, 0);
  reach[0] = 1;
  for (std::size_t i = 0; i < n; ++i) {
    if (!reach[i]) continue;
    for (std::size_t len = 1; len <= 7 && i + len < n && is_han(chars[i + len - 1]); ++len) {
      std::u32string_view rest = chars.substr(i + len);
      for (std::u32string_view ending : kEndings) {
        if (rest.starts_with(ending)) reach[i + len + ending.size()] = 1;
      }
    }
  }
  return reach[n] != 0;
}

bool is_road_char(char32_t c) {
  return is_char_of(c, U"街路巷弄");
}
bool is_unit_char(char32_t c) {
  return is_char_of(c, U"部处科室");
}
bool is_function_word(char32_t c) {
  return is_char_of(c, U"在从去到给跟和与找向被让是用");
}

bool ends_with_region_char(std::u32string_view chars) {
  return !chars.empty() && is_char_of(chars.back(), U"市省县区镇乡村");
}

bool ends_with_stop_char(std::u32string_view chars) {
  return !chars.empty() && is_char_of(chars.back(), U"的基快");
}

bool starts_with_digit(std::u32string_view chars) {
  return !chars.empty() && is_ascii_digit(chars.front());
}

bool contains_ascii_digit(std::u32string_view chars) {
  return std::any_of(chars.begin(), chars.end(), is_ascii_digit);
}

bool has_non_numeral(std::u32string_view chars) {
  return std::any_of(chars.begin(), chars.end(), [](char32_t c) {
    return kChineseNumerals.find(c) == std::u32string_view::npos;
  });
}

}  // namespace ostrel
