// Later mentions: the terms a document uses for its parties (defined short
// names, person names, organisation names and their cores, residential
// areas), found again across the whole text.
#include "orgs/aliases.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "orgs/alias_words.h"
#include "orgs/region_abbreviations.h"
#include "orgs/term_occurrences.h"
#include "pattern/regex.h"
#include "rules/rule_context.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

using Chars = std::u32string_view;

const Regex& aliases_regex(RegexCell& cell, std::string_view pattern) {
  return cell.get(pattern);
}

RegexCell alias_definition_cell;
RegexCell english_alias_definition_cell;
RegexCell parenthesis_cell;
RegexCell region_prefix_cell;

const Regex& alias_definition_regex() {
  return aliases_regex(
      alias_definition_cell,
      "[（(]\\s*(?:以下简称|以下称|下称|简称|以下统称|下文简称|下文称|统称|[\\p{Han}]{0,4}"
      "简称|[\\p{Han}]{0,4}都叫|大家叫)\\s*[:：]?\\s*([^（()）。；;\\n]{1,30})[）)]");
}

const Regex& english_alias_definition_regex() {
  return aliases_regex(
      english_alias_definition_cell,
      "\\(\\s*(?:hereinafter(?:\\s+referred\\s+to\\s+as|\\s+called)?\\s+)?(?:the\\s+)?[“\"]"
      "([A-Z][A-Za-z0-9&.\\- ]{1,30})[”\"]\\s*\\)");
}

const Regex& parenthesis_regex() {
  return aliases_regex(parenthesis_cell, "[（(][^）)]*[）)]");
}

const Regex& region_prefix_regex() {
  return aliases_regex(region_prefix_cell,
                       "^[\\p{Han}]{1,6}?(?:省|市|自治区|自治州|地区|区|县|旗|镇|乡)");
}

template <typename List, typename T>
bool is_one_of(const List& words, const T& x) {
  return std::find(std::begin(words), std::end(words), x) != std::end(words);
}

bool is_generic_word(std::string_view utf8) {
  static const std::set<std::string, std::less<>> words = [] {
    std::set<std::string, std::less<>> out;
    for (Chars w : ALIAS_GENERIC_WORDS) out.insert(utf8_from_chars(w));
    return out;
  }();
  return words.contains(utf8);
}

bool all_cjk(Chars s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return is_cjk(c); });
}

bool has_place_char(Chars s) {
  return s.find_first_of(U"省市区县") != Chars::npos;
}

// The rest of a name while place words are stripped from its front, held
// both as characters and as UTF-8 so that no pass copies the name again.
struct NameRest {
  Chars chars;
  std::string_view utf8;

  void drop_front(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) utf8.remove_prefix(utf8_length(chars[i]));
    chars.remove_prefix(count);
  }
};

// Strips a leading region word (and the 省/市/自治区/地区/州/盟 after it) or a
// leading "<place>区/县/…" once; false when nothing was stripped.
bool strip_region_once(NameRest& s) {
  for (const std::u32string& r : region_abbreviations()) {
    if (!s.chars.starts_with(r)) continue;
    s.drop_front(r.size());
    if (s.chars.starts_with(U"省") || s.chars.starts_with(U"市")) {
      s.drop_front(1);
    } else if (s.chars.starts_with(U"自治区")) {
      s.drop_front(3);
    } else if (s.chars.starts_with(U"地区")) {
      s.drop_front(2);
    } else if (s.chars.starts_with(U"州") || s.chars.starts_with(U"盟")) {
      s.drop_front(1);
    }
    return true;
  }
  Match m;
  if (!region_prefix_regex().search(s.utf8, 0, m)) return false;
  const std::size_t stripped = count_chars(s.utf8.substr(0, m.end()));
  if (s.chars.size() - stripped < 2) return false;
  s.drop_front(stripped);
  return true;
}

void strip_industry_words(Chars& s) {
  while (true) {
    std::size_t best = 0;
    for (Chars w : INDUSTRY_WORDS) {
      if (w.size() > best && s.ends_with(w)) best = w.size();
    }
    if (best == 0 || s.size() - best < 2) return;
    s.remove_suffix(best);
  }
}

using AliasTable = std::map<std::string, Kind>;

// Finds the first Person or Org span (in list order) that ends right before
// a definition, without scanning the whole list for every definition.
class DefinitionOwners {
 public:
  // Persons and organisations by (end, place in the list): a sorted list
  // rather than a hash map, which on a large text took about 50 bytes an
  // entry. Resolution's spans are disjoint and in order, so it is usually
  // sorted as built.
  explicit DefinitionOwners(const std::vector<Span>& resolved) : spans_(resolved) {
    for (std::size_t i = 0; i < resolved.size(); ++i) {
      const Span& s = resolved[i];
      if (s.kind == Kind::Person || s.kind == Kind::Org) by_end_.emplace_back(s.end, i);
    }
    if (!std::is_sorted(by_end_.begin(), by_end_.end())) std::sort(by_end_.begin(), by_end_.end());
  }

  // The span with s.end <= p and p - s.end < max_gap that comes first.
  const Span* before(std::size_t p, std::size_t max_gap) const {
    if (max_gap == 0) return nullptr;
    const std::size_t lowest_end = p - std::min(p, max_gap - 1);
    std::size_t best = spans_.size();
    for (auto it = std::lower_bound(by_end_.begin(), by_end_.end(),
                                    std::pair<std::size_t, std::size_t>{lowest_end, 0});
         it != by_end_.end() && it->first <= p; ++it) {
      best = std::min(best, it->second);
    }
    return best < spans_.size() ? &spans_[best] : nullptr;
  }

 private:
  const std::vector<Span>& spans_;
  std::vector<std::pair<std::size_t, std::size_t>> by_end_;
};

bool is_alias_separator(char32_t c) {
  return Chars(U"或、和及,，").find(c) != Chars::npos;
}

// The successive matches of the definition pattern, as for_each finds them.
// Every match starts at an opening bracket, ( or （, and is never empty, so
// the pattern is only tried at the brackets, which are far fewer than the
// positions a search would pass over.
template <typename F>
void for_each_definition(std::string_view text, F&& f) {
  const Regex& re = alias_definition_regex();
  constexpr std::string_view kFullWidth = "（";
  std::size_t ascii = text.find('(');
  std::size_t full = text.find(kFullWidth);
  Match m;
  for (std::size_t pos = 0; pos < text.size();) {
    if (ascii < pos) ascii = text.find('(', pos);
    if (full < pos) full = text.find(kFullWidth, pos);
    const std::size_t at = std::min(ascii, full);
    if (at == std::string_view::npos) return;
    if (re.match_at(text, at, m) && !m.empty()) {
      f(static_cast<const Match&>(m));
      pos = m.end();
    } else {
      pos = at + 1;
    }
  }
}

void add_chinese_definitions(const TextView& view, const DefinitionOwners& owners,
                             AliasTable& table) {
  for_each_definition(view.text, [&](const Match& m) {
    const Span* owner = owners.before(view.char_at_byte(m.start()), 2);
    if (owner == nullptr) return;
    const std::u32string defined = chars_from_utf8(m.str(view.text, 1));
    std::size_t i = 0;
    while (i <= defined.size()) {
      std::size_t j = i;
      while (j < defined.size() && !is_alias_separator(defined[j])) ++j;
      const std::string piece_text = utf8_from_chars(Chars(defined).substr(i, j - i));
      const std::string_view piece = trim_quotes(trim_whitespace(piece_text));
      const std::size_t len = count_chars(piece);
      if (!piece.starts_with("《") && len >= 2 && len <= 12 && !is_generic_word(piece)) {
        table[std::string(piece)] = owner->kind;
      }
      i = j + 1;
    }
  });
}

void add_english_definitions(const TextView& view, const DefinitionOwners& owners,
                             AliasTable& table) {
  english_alias_definition_regex().for_each(view.text, [&](const Match& m) {
    const Span* owner = owners.before(view.char_at_byte(m.start()), 3);
    if (owner == nullptr) return;
    const std::string_view term = trim_whitespace(m.str(view.text, 1));
    // A single letter left after trimming ("A ") would turn every word A
    // in the text into a mention.
    if (term.size() < 2 || is_one_of(ENGLISH_ROLE_WORDS, term)) return;
    table[std::string(term)] = owner->kind;
  });
}

bool is_ascii_only(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Occurrences that are no mention: part of a place or street name, an ASCII
// term inside a longer word, or a surname that closes a common word.
bool is_mention(const TextView& view, std::size_t start, std::size_t end, bool ascii_term,
                Kind kind) {
  const std::size_t n = view.size();
  if (end < n && Chars(U"路街道巷区市县镇乡村").find(view.chars[end]) != Chars::npos) return false;
  if (ascii_term && ((start > 0 && is_ascii_alnum(view.chars[start - 1])) ||
                     (end < n && is_ascii_alnum(view.chars[end])))) {
    return false;
  }
  return !(kind == Kind::Person && ends_in_common_word(view, start));
}

}  // namespace

std::optional<std::string> derive_org_aliases(std::string_view name) {
  const std::u32string full = chars_from_utf8(name);
  const Chars n(full);
  Chars legal;
  for (Chars suffix : ALIAS_LEGAL_SUFFIXES) {
    if (n.ends_with(suffix)) {
      legal = suffix;
      break;
    }
  }
  if (legal.empty()) return std::nullopt;

  bool starts_with_region = false;
  for (const std::u32string& r : region_abbreviations()) {
    if (n.starts_with(r)) {
      starts_with_region = true;
      break;
    }
  }
  if (!starts_with_region && !has_place_char(n) && !n.ends_with(U"有限公司") &&
      !n.ends_with(U"有限责任公司") && !n.ends_with(U"集团")) {
    return std::nullopt;
  }

  std::u32string base = chars_from_utf8(parenthesis_regex().replace_all(
      utf8_from_chars(n), [](const Match&) { return std::string(); }));
  if (Chars(base).ends_with(legal)) base.erase(base.size() - legal.size());
  const std::string base_utf8 = utf8_from_chars(base);
  NameRest rest{base, base_utf8};
  while (strip_region_once(rest)) {
  }
  Chars s = rest.chars;
  strip_industry_words(s);

  if (full.size() < s.size() + 4 || s.size() < 2 || s.size() > 6) return std::nullopt;
  if (!std::all_of(s.begin(), s.end(), [](char32_t c) { return is_cjk(c) || is_ascii_alnum(c); })) {
    return std::nullopt;
  }
  const std::string short_name = utf8_from_chars(s);
  if (is_one_of(region_abbreviations(), s) || is_one_of(INDUSTRY_WORDS, s) ||
      is_generic_word(short_name)) {
    return std::nullopt;
  }
  return short_name;
}

std::vector<Span> find_alias_mentions(const TextView& view, const std::vector<Span>& resolved) {
  constexpr std::size_t kAhead = 8;
  const std::size_t n = view.size();
  // Resolution's spans are all inside the text, so the filtered copy (as
  // large as the findings of a large text) is only made for other lists.
  auto inside = [n](const Span& s) { return s.start < s.end && s.end <= n; };
  const bool all_inside = std::all_of(resolved.begin(), resolved.end(), inside);
  std::vector<Span> filtered;
  if (!all_inside) {
    std::copy_if(resolved.begin(), resolved.end(), std::back_inserter(filtered), inside);
  }
  const std::vector<Span>& spans = all_inside ? resolved : filtered;

  AliasTable table;
  const DefinitionOwners owners(spans);
  add_chinese_definitions(view, owners, table);
  add_english_definitions(view, owners, table);

  for (const Span& s : spans) {
    if (s.kind != Kind::Person) continue;
    const Chars text = Chars(view.chars).substr(s.start, s.end - s.start);
    const std::string_view utf8 = view.slice(s.start, s.end);
    if (text.size() >= 2 && text.size() <= 4 && all_cjk(text) && text.find(U'某') == Chars::npos &&
        !starts_with_person_stop_word(utf8)) {
      table.emplace(std::string(utf8), Kind::Person);
    }
  }
  std::set<std::string_view> derived;  // a name repeated gives the same short name
  for (const Span& s : spans) {
    if (s.kind != Kind::Org) continue;
    const std::string_view name = view.slice(s.start, s.end);
    if (!derived.insert(name).second) continue;
    if (auto alias = derive_org_aliases(name)) table.emplace(*alias, Kind::Org);
  }
  for (std::size_t i = 0; i < spans.size(); ++i) {
    // The characters of the organisations a few spans ahead are fetched
    // early: on a large text no cache holds them any more.
    if (i + kAhead < spans.size()) __builtin_prefetch(view.chars.data() + spans[i + kAhead].start);
    const Span& s = spans[i];
    if (s.kind != Kind::Org) continue;
    const Chars text = Chars(view.chars).substr(s.start, s.end - s.start);
    const std::string_view utf8 = view.slice(s.start, s.end);
    if (text.size() >= 4 && text.size() <= 30 &&
        std::none_of(text.begin(), text.end(), [](char32_t c) { return is_white_space(c); }) &&
        !is_generic_word(utf8)) {
      table.emplace(std::string(utf8), Kind::Org);
    }
  }
  for (const Span& s : spans) {
    if (s.kind != Kind::Address) continue;
    const Chars text = Chars(view.chars).substr(s.start, s.end - s.start);
    if (text.size() < 4 || text.size() > 10 || !all_cjk(text)) continue;
    for (Chars ending : {U"社区", U"小区", U"村", U"花园", U"公寓", U"片区", U"苑"}) {
      if (text.ends_with(ending)) {
        table.emplace(view_substring(view, s.start, s.end), Kind::Address);
        break;
      }
    }
  }

  std::vector<std::string_view> terms;
  terms.reserve(table.size());
  for (const auto& entry : table) terms.push_back(entry.first);
  const std::vector<std::vector<std::size_t>> found = find_term_occurrences(view.text, terms);

  // The mentions go out term by term, each term's in text order; they are
  // judged in text order, so that the reads of the text and its index move
  // forward instead of crossing the text once per term, and each lands in
  // its term's place.
  std::vector<std::size_t> first_slot(terms.size() + 1, 0);
  for (std::size_t t = 0; t < terms.size(); ++t) {
    first_slot[t + 1] = first_slot[t] + found[t].size();
  }
  std::vector<uint64_t> by_place;  // byte offset and term, one number each
  by_place.reserve(first_slot.back());
  for (std::size_t t = 0; t < terms.size(); ++t) {
    for (std::size_t at : found[t]) by_place.push_back(uint64_t{at} << 32 | t);
  }
  std::sort(by_place.begin(), by_place.end());
  std::vector<Kind> kinds;
  std::vector<char> ascii;
  kinds.reserve(table.size());
  ascii.reserve(table.size());
  for (const auto& [term, kind] : table) {
    kinds.push_back(kind);
    ascii.push_back(is_ascii_only(term));
  }
  constexpr Span kNoMention{0, 0, Kind::Person, Source::Dict};
  std::vector<Span> out(first_slot.back(), kNoMention);
  std::vector<std::size_t> next_slot(first_slot.begin(), first_slot.end() - 1);
  for (std::size_t k = 0; k < by_place.size(); ++k) {
    if (k + kAhead < by_place.size()) {
      const std::size_t ahead = view.char_at_byte(by_place[k + kAhead] >> 32);
      __builtin_prefetch(view.chars.data() + ahead);
    }
    const uint64_t key = by_place[k];
    const std::size_t at = key >> 32;
    const auto t = static_cast<std::size_t>(static_cast<uint32_t>(key));
    const std::size_t start = view.char_at_byte(at);
    const std::size_t end = view.char_at_byte(at + terms[t].size());
    if (is_mention(view, start, end, ascii[t] != 0, kinds[t])) {
      out[next_slot[t]] = Span{start, end, kinds[t], Source::Dict};
    }
    ++next_slot[t];
  }
  std::erase_if(out, [](const Span& s) { return s.start == s.end; });
  return out;
}

}  // namespace ostrel
