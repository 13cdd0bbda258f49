#include "rules/english_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pattern/regex.h"
#include "rules/blocks.h"
#include "rules/brands_domains.h"
#include "rules/english_words.h"
#include "rules/letter_names.h"
#include "rules/name_starts.h"
#include "rules/quantities_scan.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

const Regex& en_regex(RegexCell& cell, std::string_view pattern) {
  return cell.get(pattern);
}

// The cell of a pattern that is only tried at chosen start positions
// (for_each_match_starting).
const Regex& anchored_en_regex(RegexCell& cell, std::string_view pattern) {
  return cell.get_made([&] { return single_attempt_pattern(pattern); });
}

// One capitalised name word, optionally joined by a hyphen or an apostrophe
// to a second part (Jean-Luc, O'Brien).
constexpr std::string_view kNameWord = "[A-Z][a-z]+(?:[-'][A-Z]?[a-z]+)?";

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

// The capitals of `capitals` (ascending positions) followed by a second
// letter that makes one of the two-letter heads of `heads` with them: where
// a pattern starting with a capitalised word of a list can begin.
class CapitalPairs {
 public:
  explicit CapitalPairs(std::initializer_list<std::string_view> heads) {
    for (std::string_view h : heads) table_[h[0] - 'A'][static_cast<unsigned char>(h[1])] = true;
  }
  // Whether the capital at byte b of `text` and the byte after it make a
  // head (a character of more than one byte begins with a byte of 128 or
  // more, which makes none).
  bool at(std::string_view text, std::size_t b) const {
    const auto c = static_cast<unsigned char>(text[b]);
    if (c < 'A' || c > 'Z' || b + 1 >= text.size()) return false;
    const auto d = static_cast<unsigned char>(text[b + 1]);
    return d < 128 && table_[c - 'A'][d];
  }
  std::vector<StartPosition> keep(const TextView& view, const LatinCapitals& capitals) const {
    std::vector<StartPosition> kept;
    for (std::size_t k = 0; k < capitals.positions.size(); ++k)
      if (at(view.text, capitals.bytes[k])) kept.push_back(capitals.positions[k]);
    return kept;
  }

 private:
  bool table_[26][128] = {};
};

// Appends [start, end) given as byte offsets of the view's text.
void add_bytes(const TextView& view, std::size_t start, std::size_t end, Kind kind,
               Candidates& out) {
  std::size_t s = view.char_at_byte(start);
  std::size_t e = view.char_at_byte(end);
  if (e > s) out.push_back(Span{s, e, kind, Source::Rule});
}

void add_group(const TextView& view, const Match& m, std::size_t g, Kind kind, Candidates& out) {
  if (m.has(g)) add_bytes(view, m.groups[g].start, m.groups[g].end, kind, out);
}

// The maximal runs of non-white-space characters, as views into `s`.
std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t word_start = std::string_view::npos;
  while (i < s.size()) {
    std::size_t at = i;
    char32_t c = decode_utf8(s, i);
    if (is_white_space(c)) {
      if (word_start != std::string_view::npos)
        words.push_back(s.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(s.substr(word_start));
  return words;
}

// A word list looked up once per match: hashed, so that a long list costs
// no more than a short one.
class HashedWords {
 public:
  explicit HashedWords(std::span<const std::string_view> list) : words_(list.begin(), list.end()) {}
  bool contains(std::string_view w) const { return words_.count(w) != 0; }

 private:
  std::unordered_set<std::string_view> words_;
};

bool is_name_stop_word(std::string_view w) {
  static const HashedWords words(NAME_STOP_WORDS);
  return words.contains(w);
}

bool is_given_name(std::string_view w) {
  static const HashedWords words(GIVEN_NAMES);
  return words.contains(w);
}

bool is_pinyin_surname(std::string_view w) {
  static const HashedWords words(PINYIN_SURNAMES);
  return words.contains(w);
}

bool has_ascii_digit(std::string_view s) {
  for (char c : s)
    if (c >= '0' && c <= '9') return true;
  return false;
}

// A captured name is no name when one of its words, without trailing
// points and commas, is a word that never belongs to a name.
bool has_stop_word(std::string_view name) {
  for (std::string_view w : split_words(name)) {
    while (!w.empty() && (w.back() == '.' || w.back() == ',')) w.remove_suffix(1);
    if (is_name_stop_word(w)) return true;
  }
  return false;
}

// The patterns' name words are ASCII: a name group takes the rest of the
// word it ends in (Dr Ruiz-Gómez, From: Mirabel Szczepański). A title the
// group begins with is no part of the name (Dear Dr Moss).
void add_name_group(const TextView& view, const Match& m, std::size_t g, Candidates& out) {
  if (!m.has(g)) return;
  std::size_t s = view.char_at_byte(m.groups[g].start);
  const std::size_t e = latin_name_word_end(view, view.char_at_byte(m.groups[g].end));
  std::size_t word_end = s;
  while (word_end < e && is_ascii_alpha(view.chars[word_end])) ++word_end;
  static constexpr std::array<std::string_view, 7> kTitles = {"Dr",  "Mrs",   "Prof", "Miss",
                                                              "Sir", "Madam", "Mx"};
  if (std::find(kTitles.begin(), kTitles.end(), view.slice(s, word_end)) != kTitles.end()) {
    s = word_end;
    if (s < e && view.chars[s] == U'.') ++s;
    while (s < e && (view.chars[s] == U' ' || view.chars[s] == U'\t')) ++s;
  }
  if (e > s) out.push_back(Span{s, e, Kind::Person, Source::Rule});
}

// Mr. John Smith, Dr J. Watson.
void names_after_titles(const TextView& view, const LatinCapitals& capitals, Candidates& out) {
  static RegexCell cell;
  for_each_match_starting(anchored_en_regex(cell, english_title_pattern()), view,
                          title_name_starts(view, capitals),
                          [&](const Match& m) { add_name_group(view, m, 1, out); });
}

// Name: John Smith, Attn: Mary Brown.
void names_after_english_labels(const TextView& view, const LatinCapitals& capitals,
                                Candidates& out) {
  static RegexCell cell;
  const Regex& re = anchored_en_regex(cell, english_label_pattern());
  for_each_match_starting(re, view, english_label_starts(view, capitals), [&](const Match& m) {
    if (has_stop_word(m.str(view.text, 1))) return;
    // After a copyright year a product or a place (Firefox Nightly) is no
    // holder's name.
    if (m.has(1) && copyright_holder_is_a_thing(view, view.char_at_byte(m.groups[1].start),
                                                view.char_at_byte(m.groups[1].end)))
      return;
    add_name_group(view, m, 1, out);
  });
}

bool touches_given_name(char32_t c) {
  return is_ascii_alnum(c) || c == U'\'' || c == U'-' || c == U'.' || c == U'_';
}

bool is_blank(char32_t c) {
  return c == U' ' || c == U'\t';
}

// A given name counts only when it stands apart from other Latin text:
// "James" between Chinese characters, not inside an English phrase.
bool stands_apart(const TextView& view, std::size_t s, std::size_t e) {
  const std::size_t n = view.size();
  if (s > 0 && touches_given_name(view.chars[s - 1])) return false;
  if (e < n && touches_given_name(view.chars[e])) return false;
  std::size_t before = s;
  while (before > 0 && is_blank(view.chars[before - 1])) --before;
  if (before > 0 && (view.chars[before - 1] == U',' || is_ascii_alpha(view.chars[before - 1])))
    return false;
  std::size_t after = e;
  while (after < n && is_blank(view.chars[after])) ++after;
  if (after < n && is_ascii_alpha(view.chars[after])) return false;
  return true;
}

bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}

bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}

// The end of the lowercase run starting at i.
std::size_t lower_run_end(std::string_view text, std::size_t i) {
  while (i < text.size() && is_lower(text[i])) ++i;
  return i;
}

// A listed given name standing alone, with an optional surname.
void standalone_given_name(const TextView& view, const GivenNameMatch& m, Candidates& out) {
  if (!is_given_name(view.text.substr(m.start, m.first_end - m.start))) return;
  std::size_t end_byte = m.end;
  if (m.second_start != kNoPos) {
    std::string_view second = view.text.substr(m.second_start, m.end - m.second_start);
    if (is_name_stop_word(second) || in_word_list(PLACE_WORDS, second)) end_byte = m.first_end;
  }
  std::size_t s = view.char_at_byte(m.start);
  std::size_t e = view.char_at_byte(end_byte);
  // The surname goes on past the pattern's ASCII letters (George Grätzer).
  if (end_byte == m.end && m.second_start != kNoPos) e = latin_name_word_end(view, e);
  if (!stands_apart(view, s, e)) return;
  if (e > s) out.push_back(Span{s, e, Kind::Person, Source::Rule});
}

bool is_romanised_name(std::string_view first, std::string_view second) {
  if (is_pinyin_surname(second) && first.size() > 3 && is_pinyin_word(first)) return true;
  return is_pinyin_surname(first) && second.size() > 3 && is_pinyin_word(second);
}

// Wang Xiaoming, Xiaoming Wang.
void romanised_chinese_names(const TextView& view, const std::vector<StartPosition>& starts,
                             Candidates& out) {
  static RegexCell cell;
  const Regex& re = anchored_en_regex(cell, ROMANISED_NAME_PATTERN);
  const std::size_t n = view.size();
  for_each_match_starting(re, view, starts, [&](const Match& m) {
    if (!is_romanised_name(m.str(view.text, 1), m.str(view.text, 2))) return;
    std::size_t s = view.char_at_byte(m.start());
    std::size_t e = view.char_at_byte(m.end());
    // "Wang Xiaoming Road" names a road, not a person.
    std::size_t i = e;
    while (i < n && (is_blank(view.chars[i]) || view.chars[i] == U',')) ++i;
    std::size_t word_end = i;
    while (word_end < n && is_ascii_alpha(view.chars[word_end])) ++word_end;
    if (word_end > i && in_word_list(PLACE_WORDS, view.slice(i, word_end))) return;
    if (in_word_list(ROMANISED_NON_NAMES, m.str(view.text))) return;
    if (s > 0 && (is_ascii_alnum(view.chars[s - 1]) || view.chars[s - 1] == U'_')) return;
    if (e > s) out.push_back(Span{s, e, Kind::Person, Source::Rule});
  });
}

bool is_name_word_char(char32_t c) {
  return is_ascii_alpha(c) || c == U'-' || c == U'\'' || is_blank(c);
}

const std::string& chinese_label_name_pattern() {
  static const std::string pattern =
      join({"(?:", kChineseNameLabels, ")[ \\t]*+(?:[:：][ \\t]*+)?(", kNameWord, "(?:[ \\t]+",
            kNameWord, "){1,2})|(", kNameWord, "(?:[ \\t]+", kNameWord,
            "){1,2})[ \\t]*(?:先生|女士|博士|教授|律师|总|经理)"});
  return pattern;
}

// 联系人：John Smith, John Smith先生.
void names_beside_chinese_words(const TextView& view, const LatinCapitals& capitals,
                                Candidates& out) {
  static RegexCell cell;
  const Regex& re = anchored_en_regex(cell, chinese_label_name_pattern());
  for_each_match_starting(re, view, chinese_name_word_starts(view, capitals), [&](const Match& m) {
    std::size_t g = m.has(1) ? 1 : 2;
    if (has_stop_word(m.str(view.text, g))) return;
    add_name_group(view, m, g, out);
  });
}

std::size_t skip_white_space(std::string_view text, std::size_t i) {
  while (i < text.size()) {
    std::size_t next = i;
    if (!is_white_space(decode_utf8(text, next))) break;
    i = next;
  }
  return i;
}

bool is_company_word_char(char32_t c) {
  return is_ascii_alnum(c) || c == U'&' || c == U'\'' || c == U'-';
}

}  // namespace

std::string_view chinese_name_word_pattern() {
  return chinese_label_name_pattern();
}

// A match starts with a label, blanks, an optional colon and blanks, and a
// name whose first word begins with a capital; or with a capital letter
// whose run of letters, hyphens, apostrophes and blanks ends at a title.
// Walking back from each capital over the blanks and the colon finds where
// the label must end; a match can start where a label ending there begins.
std::vector<StartPosition> chinese_name_word_starts(const TextView& view,
                                                    const LatinCapitals& capitals) {
  struct Label {
    std::string_view bytes;
    std::size_t length;  // in characters
  };
  static const std::vector<Label> labels = [] {
    std::vector<Label> list;
    for (std::string_view w : split_bar_list(kChineseNameLabels))
      list.push_back({w, chars_from_utf8(w).size()});
    return list;
  }();
  static const CharSet title_firsts(U"先女博教律总经");
  const std::string_view text = view.text;
  const std::size_t n = text.size();
  auto blank = [&](std::size_t b) { return text[b] == ' ' || text[b] == '\t'; };
  std::vector<StartPosition> starts;
  // Capitals whose run of letters, hyphens, apostrophes and blanks (ASCII,
  // so walked byte by byte) ends at a title's first character; the
  // ascending capitals share their runs.
  std::size_t run_start = 1;  // [run_start, run_end) is one run, by bytes
  std::size_t run_end = 0;
  bool titled = false;
  for (std::size_t k = 0; k < capitals.bytes.size(); ++k) {
    const std::size_t b = capitals.bytes[k];
    if (b < run_start || b > run_end) {
      run_start = b;
      run_end = b;
      while (run_end < n && is_name_word_char(static_cast<unsigned char>(text[run_end]))) ++run_end;
      std::size_t at = run_end;
      titled = run_end < n && title_firsts.contains(decode_utf8(text, at));
    }
    if (titled) starts.push_back(capitals.positions[k]);
  }
  const std::size_t titled_count = starts.size();
  // Labels ending where the walk back from a capital over the blanks and
  // the colon stops.
  for (std::size_t k = 0; k < capitals.bytes.size(); ++k) {
    std::size_t end = capitals.bytes[k];  // where the label must end, by bytes
    std::size_t pos = capitals.positions[k];
    while (end > 0 && blank(end - 1)) --end, --pos;
    if (end > 0 && text[end - 1] == ':') {
      --end, --pos;
      while (end > 0 && blank(end - 1)) --end, --pos;
    } else if (end >= 3 && text.substr(end - 3, 3) == "：") {
      end -= 3, --pos;
      while (end > 0 && blank(end - 1)) --end, --pos;
    }
    // Every label is Chinese: its last byte is no ASCII byte.
    if (end == 0 || static_cast<unsigned char>(text[end - 1]) < 0x80) continue;
    for (const Label& label : labels)
      if (label.bytes.size() <= end &&
          text.substr(end - label.bytes.size(), label.bytes.size()) == label.bytes)
        starts.push_back(static_cast<StartPosition>(pos - label.length));
  }
  std::sort(starts.begin() + static_cast<std::ptrdiff_t>(titled_count), starts.end());
  std::inplace_merge(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(titled_count),
                     starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

// Each word of a company name before its suffix is a run of letters,
// digits, &, ' and - that begins with a capital, and the words stand apart
// by blanks; the suffix follows a blank (a comma before it). So from each
// place where a suffix can stand (a blank, then the first two letters of a
// suffix), the name can begin only in one of the six runs before it, at a
// capital that opens its run or follows one of & ' -.
std::vector<StartPosition> company_starts(const TextView& view, const LatinCapitals& capitals) {
  static const CapitalPairs suffixes({"Co", "In", "Li", "Pt", "Lt", "LL", "L.", "PL", "Gm", "AG",
                                      "S.", "B.", "Ho", "Gr", "Ba", "Un", "La"});
  const std::string_view text = view.text;
  // The walks below pass only ASCII bytes, one character each, so that a
  // character position is the site's less the bytes walked back.
  struct Site {
    std::size_t byte;
    std::size_t pos;
  };
  auto blank = [&](std::size_t b) { return text[b] == ' ' || text[b] == '\t'; };
  auto upper = [&](std::size_t b) { return text[b] >= 'A' && text[b] <= 'Z'; };
  std::vector<Site> sites;
  for (std::size_t k = 0; k < capitals.bytes.size(); ++k) {
    const std::size_t b = capitals.bytes[k];
    if (b > 0 && blank(b - 1) && suffixes.at(text, b)) sites.push_back({b, capitals.positions[k]});
  }
  for (std::size_t b = text.find("plc"); b != std::string_view::npos; b = text.find("plc", b + 1))
    if (b > 0 && blank(b - 1)) sites.push_back({b, view.char_at_byte(b)});
  std::vector<StartPosition> starts;
  for (const Site& site : sites) {
    std::size_t k = site.byte;  // the words end before k
    while (k > 0 && blank(k - 1)) --k;
    if (k > 0 && text[k - 1] == ',') --k;
    for (int word = 0; word < 6; ++word) {
      const std::size_t end = k;
      while (k > 0 && is_company_word_char(static_cast<unsigned char>(text[k - 1]))) --k;
      if (k == end) break;
      for (std::size_t p = k; p < end; ++p)
        if (upper(p) && (p == k || !is_ascii_alnum(static_cast<unsigned char>(text[p - 1]))))
          starts.push_back(static_cast<StartPosition>(site.pos - (site.byte - p)));
      if (!upper(k) || k == 0 || !blank(k - 1)) break;
      while (k > 0 && blank(k - 1)) --k;
    }
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

namespace {

// Companies and institutions with a legal-form suffix.
void companies(const TextView& view, const LatinCapitals& capitals, Candidates& out) {
  static RegexCell cell;
  const Regex& re = anchored_en_regex(cell, COMPANY_PATTERN);
  for_each_match_starting(re, view, company_starts(view, capitals), [&](const Match& m) {
    std::vector<std::string_view> words = split_words(m.str(view.text));
    if (words.empty()) return;
    std::string_view first = words.front();
    if (in_word_list(COMPANY_DETERMINERS, first) && words.size() < 3) return;
    std::size_t start = m.start();
    // Articles belong to the sentence, not to the name. Every blank after
    // the article goes with it, so the name never starts with a blank.
    if (first == "The" || first == "An" || first == "A")
      start = skip_white_space(view.text, start + first.size());
    add_bytes(view, start, m.end(), Kind::Org, out);
  });
}

// Courts, solicitors and bank branches.
void courts_and_branches(const TextView& view, const StartIndex& starts, Candidates& out) {
  // Every match holds one of these words.
  if (!text_has_any(starts, view.text, {"Court", "Solicitors", "Branch", "branch"})) return;
  static RegexCell cell;
  const Regex& re = en_regex(
      cell,
      R"re(\b(?:(?:[A-Z][a-z]+[ \t]++){1,4}(?:High|Intermediate|District|Higher|Maritime|Commercial|County|Circuit|Municipal)?[ \t]*(?:People[’']s[ \t]+)?Court(?:[ \t]+of[ \t]+(?:[A-Z][a-z]+[ \t]*){1,3}(?:City|District|County|Province)?)?|(?:Intermediate|Higher|High|Basic)?[ \t]*People[’']s[ \t]+Court[ \t]+of[ \t]+(?:[A-Z][a-z]+[ \t]*){1,3}(?:City|District|County|Province)?|(?:[A-Z][a-z]+[ \t]+){1,3}Solicitors|Bank[ \t]+of[ \t]+(?:[A-Z][a-z]+[ \t]+){1,6}(?:Sub-branch|Sub-Branch|Branch))\b)re");
  re.for_each(view.text, [&](const Match& m) {
    std::string_view whole = m.str(view.text);
    std::string_view name = trim_whitespace(whole);
    std::vector<std::string_view> words = split_words(name);
    if (words.empty()) return;
    if (in_word_list(COURT_DETERMINERS, words.front()) && words.size() < 4) return;
    bool generic_only = true;
    for (std::string_view w : words)
      if (!in_word_list(COURT_WORDS, w)) generic_only = false;
    if (generic_only) return;
    std::size_t first = 0;
    while (words.size() - first >= 3 && in_word_list(COURT_LEADING_WORDS, words[first])) ++first;
    std::size_t start = static_cast<std::size_t>(words[first].data() - view.text.data());
    std::size_t end = static_cast<std::size_t>(name.data() + name.size() - view.text.data());
    add_bytes(view, start, end, Kind::Org, out);
  });
}

bool is_comma_or_space(char32_t c) {
  return c == U',' || is_white_space(c);
}

// The character ending at byte `end` (> 0) of a valid UTF-8 text, and the
// byte where it begins.
std::pair<char32_t, std::size_t> char_before(std::string_view text, std::size_t end) {
  std::size_t lead = end - 1;
  while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
  std::size_t at = lead;
  return {decode_utf8(text, at), lead};
}

// Where an address can begin, after a word boundary: at the first two
// letters of No, Plot, Lot, Flat, Apt, Suite, Unit, Room or Rm, or at a
// house number followed by blanks and a capital (an optional capital and
// comma between, taken when there). Both are found from the capitals: the
// house number by walking back from the capital of the street's first
// word, over the blanks, the comma, the capital and the digits.
std::vector<StartPosition> street_address_starts(const TextView& view,
                                                 const LatinCapitals& capitals) {
  static const CapitalPairs heads({"No", "Pl", "Lo", "Fl", "Ap", "Su", "Un", "Ro", "Rm"});
  const std::string_view text = view.text;
  auto blank = [&](std::size_t b) { return text[b] == ' ' || text[b] == '\t'; };
  auto after_boundary = [&](std::size_t b) {
    return b == 0 || is_boundary_after(char_before(text, b).first);
  };
  std::vector<StartPosition> starts;
  for (std::size_t k = 0; k < capitals.bytes.size(); ++k) {
    const std::size_t b = capitals.bytes[k];
    std::size_t pos = capitals.positions[k];
    // A house number before the capital: every character walked is ASCII
    // but the digits.
    if (b > 0 && blank(b - 1)) {
      std::size_t at = b;
      while (at > 0 && blank(at - 1)) --at, --pos;
      if (at > 0 && text[at - 1] == ',') --at, --pos;
      if (at > 0 && text[at - 1] >= 'A' && text[at - 1] <= 'Z') --at, --pos;
      std::size_t digits = 0;
      while (at > 0) {
        const auto [c, lead] = char_before(text, at);
        if (!may_be_decimal_digit(c)) break;
        at = lead;
        --pos;
        ++digits;
      }
      if (digits > 0 && after_boundary(at)) starts.push_back(static_cast<StartPosition>(pos));
    }
    if (heads.at(text, b) && after_boundary(b)) starts.push_back(capitals.positions[k]);
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

// 221B Baker Street, London NW1 6XE.
void street_addresses(const TextView& view, const LatinCapitals& capitals, Candidates& out) {
  static RegexCell cell;
  const Regex& re = anchored_en_regex(cell, STREET_ADDRESS_PATTERN);
  for_each_match_starting(re, view, street_address_starts(view, capitals), [&](const Match& m) {
    std::string_view address = trim_end_if(m.str(view.text), is_comma_or_space);
    add_bytes(view, m.start(), m.start() + address.size(), Kind::Address, out);
  });
}

// PO Box 1234.
void post_office_boxes(const TextView& view, Candidates& out) {
  static RegexCell cell;
  const Regex& re =
      en_regex(cell, R"(\b(?:P\.?[ \t]?O\.?[ \t]?Box|PO Box|Post Office Box)[ \t]+\d+)");
  re.for_each(view.text,
              [&](const Match& m) { add_bytes(view, m.start(), m.end(), Kind::Address, out); });
}

// +44 20 7946 0958. Chinese numbers (+86) are left to the
// digit-run recognisers.
void international_phones(const TextView& view, Candidates& out) {
  static RegexCell cell;
  const Regex& re = en_regex(
      cell,
      R"(\+(?:[1-79]\d{0,2}|8[0-57-9]\d?)[\s\-.]?(?:\(\d{1,4}\)[\s\-.]?)?\d{1,4}(?:[\s\-.]?\d{2,4}){2,4})");
  re.for_each(view.text, [&](const Match& m) {
    std::size_t digits = 0;
    for (char c : m.str(view.text))
      if (c >= '0' && c <= '9') ++digits;
    if (digits < 8 || digits > 15) return;
    add_bytes(view, m.start(), m.end(), Kind::Phone, out);
  });
}

// Where a social security number can begin: three characters before a
// hyphen that has another hyphen three characters on, at a digit after a
// word boundary.
std::vector<StartPosition> social_security_starts(const TextView& view) {
  std::vector<StartPosition> starts;
  const std::u32string_view chars = view.chars;
  const std::size_t n = chars.size();
  for (std::size_t b = view.text.find('-'); b != std::string_view::npos;
       b = view.text.find('-', b + 1)) {
    const std::size_t a = view.char_at_byte(b);
    if (a < 3 || a + 3 >= n || chars[a + 3] != U'-') continue;
    const std::size_t s = a - 3;
    if (may_be_decimal_digit(chars[s]) && (s == 0 || is_boundary_after(chars[s - 1])))
      starts.push_back(static_cast<StartPosition>(s));
  }
  return starts;
}

// 123-45-6789.
void social_security_numbers(const TextView& view, Candidates& out) {
  static RegexCell cell;
  const Regex& re = anchored_en_regex(cell, R"(\b\d{3}-\d{2}-\d{4}\b)");
  for_each_match_starting(re, view, social_security_starts(view), [&](const Match& m) {
    add_bytes(view, m.start(), m.end(), Kind::IdNumber, out);
  });
}

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

Kind identifier_kind(std::string_view label) {
  std::string k(label);
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (k.starts_with("passport")) return Kind::Passport;
  if (contains(k, "id card") || contains(k, "identity") || contains(k, "national") ||
      contains(k, "licen"))
    return Kind::IdNumber;
  if (starts_with_any(k, "account|acct|iban|swift")) return Kind::BankCard;
  if (k.starts_with("policy")) return Kind::Policy;
  if (k.starts_with("invoice")) return Kind::Invoice;
  if (contains(k, "patient") || contains(k, "medical") || k == "mrn") return Kind::MedicalNo;
  if (k.starts_with("case")) return Kind::CaseNo;
  return Kind::OtherId;
}

constexpr std::string_view kIdentifierLabelled =
    R"re((?i:(passport|id card|identity card|national id|driver'?s licen[cs]e|licen[cs]e|account|acct|iban|swift|policy|invoice|employee id|staff id|member(?:ship)? id|customer id|patient id|medical record|mrn|case|contract|order)[ \t]*+(?:(?:no\.?|number|#|id)[ \t]*+)?(?:[:：#][ \t]*+)?)([A-Z0-9][A-Z0-9\-/ ]{4,32}[A-Z0-9]))re";

constexpr std::string_view kCaseLabelled =
    R"((?i:\b(?:action|claim|case|appeal|application|arbitration)[ \t]+no\.?[ \t]*)([A-Z0-9][A-Z0-9\-/]{2,24}(?:[ \t]+OF[ \t]+(?:19|20)\d{2})?))";

// The starts of the two labelled patterns, which begin with an English
// label word in any case: the positions of the first two letters of one.
// Without case-folding oddities (see has_odd_case_letter) only ASCII
// letters can stand there.
struct LabelStarts {
  std::vector<StartPosition> identifiers;
  std::vector<StartPosition> cases;
};

constexpr unsigned char kIdentifierPair = 1;
constexpr unsigned char kCasePair = 2;

LabelStarts label_starts(const TextView& view) {
  static const auto pairs = [] {
    std::array<std::array<unsigned char, 26>, 26> table{};
    for (std::string_view w : {"pa", "id", "na", "dr", "li", "ac", "ib", "sw", "po", "in", "em",
                               "st", "me", "cu", "mr", "ca", "co", "or"})
      table[w[0] - 'a'][w[1] - 'a'] |= kIdentifierPair;
    for (std::string_view w : {"ac", "cl", "ca", "ap", "ar"})
      table[w[0] - 'a'][w[1] - 'a'] |= kCasePair;
    return table;
  }();
  // Each byte's letter (0-25, either case), or kNoLetter.
  constexpr unsigned char kNoLetter = 26;
  static const auto letters = [] {
    std::array<unsigned char, 256> table{};
    for (int b = 0; b < 256; ++b) {
      const int lower = b | 0x20;
      table[b] = b < 0x80 && lower >= 'a' && lower <= 'z' ? static_cast<unsigned char>(lower - 'a')
                                                          : kNoLetter;
    }
    return table;
  }();
  LabelStarts starts;
  const auto* bytes = reinterpret_cast<const unsigned char*>(view.text.data());
  const std::size_t n = view.text.size();
  std::size_t p = 0;
  while (p + 1 < n) {
    const unsigned char c = bytes[p];
    if (c >= 0xE0) {  // a sequence of three or four bytes, none a letter
      p += c >= 0xF0 ? 4 : 3;
      continue;
    }
    const unsigned char first = letters[c];
    if (first == kNoLetter) {
      ++p;
      continue;
    }
    const unsigned char second = letters[bytes[p + 1]];
    if (second == kNoLetter) {  // which begins no pair either
      p += 2;
      continue;
    }
    const unsigned char kinds = pairs[first][second];
    if (kinds != 0) {
      const auto at = static_cast<StartPosition>(view.char_at_byte(p));
      if (kinds & kIdentifierPair) starts.identifiers.push_back(at);
      if (kinds & kCasePair) starts.cases.push_back(at);
    }
    ++p;
  }
  return starts;
}

// Calls f for the matches of a labelled pattern: tried at `starts`, or
// everywhere in a text with case-folding oddities (no starts given).
template <typename F>
void for_each_labelled(const TextView& view, RegexCell (&cells)[2], std::string_view pattern,
                       const std::vector<StartPosition>* starts, F&& f) {
  if (starts == nullptr)
    en_regex(cells[0], pattern).for_each(view.text, f);
  else
    for_each_match_starting(anchored_en_regex(cells[1], pattern), view, *starts, f);
}

// Passport No.: E12345678, Invoice # 2024-0001.
void labelled_identifiers(const TextView& view, const std::vector<StartPosition>* starts,
                          Candidates& out) {
  static RegexCell cells[2];
  for_each_labelled(view, cells, kIdentifierLabelled, starts, [&](const Match& m) {
    if (!has_ascii_digit(m.str(view.text, 2))) return;
    add_group(view, m, 2, identifier_kind(m.str(view.text, 1)), out);
  });
}

// HCA 1234/2020.
void hong_kong_case_numbers(const TextView& view, const LatinCapitals& capitals, Candidates& out) {
  static RegexCell cell;
  const Regex& re = anchored_en_regex(cell, HONG_KONG_CASE_PATTERN);
  for_each_match_starting(re, view, hong_kong_case_starts(view, capitals), [&](const Match& m) {
    add_bytes(view, m.start(), m.end(), Kind::CaseNo, out);
  });
}

// [2020] HKCFI 123 (Comm).
void neutral_citations(const TextView& view, Candidates& out) {
  static RegexCell cell;
  const Regex& re = en_regex(
      cell,
      R"(\[(?:19|20)\d{2}\][ \t]?(?:HKCFI|HKCFA|HKCA|HKDC|EWHC|EWCA|UKSC|UKPC|SGHC|SGCA)[ \t]?\d{1,6}(?:[ \t]?\((?:Comm|Ch|QB|KB|TCC|Fam|Admin|Pat|IPEC)\))?)");
  re.for_each(view.text,
              [&](const Match& m) { add_bytes(view, m.start(), m.end(), Kind::CaseNo, out); });
}

// Claim No. 2020-123, label included.
void labelled_case_numbers(const TextView& view, const std::vector<StartPosition>* starts,
                           Candidates& out) {
  static RegexCell cells[2];
  for_each_labelled(view, cells, kCaseLabelled, starts, [&](const Match& m) {
    if (!has_ascii_digit(m.str(view.text, 1))) return;
    add_bytes(view, m.start(), m.end(), Kind::CaseNo, out);
  });
}

bool is_pinyin_syllable(std::string_view s) {
  static const HashedWords syllables(PINYIN_SYLLABLES);
  return syllables.contains(s);
}

// The end of a name word (kNameWord) starting at i, or kNoPos.
std::size_t name_word_end(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size() || !is_upper(text[i]) || !is_lower(text[i + 1])) return kNoPos;
  const std::size_t end = lower_run_end(text, i + 1);
  // A hyphen or an apostrophe, an optional capital and lowercase letters.
  if (end < text.size() && (text[end] == '-' || text[end] == '\'')) {
    std::size_t j = end + 1;
    if (j < text.size() && is_upper(text[j])) ++j;
    if (j < text.size() && is_lower(text[j])) return lower_run_end(text, j);
  }
  return end;
}

}  // namespace

std::string_view english_title_pattern() {
  static const std::string pattern =
      join({R"(\b(?:Mr|Mrs|Ms|Miss|Dr|Prof|Sir|Madam|Mx)\.?[ \t]+((?:)", kNameWord,
            R"([ \t]+)?(?:[A-Z]\.[ \t]+)?)", kNameWord, ")"});
  return pattern;
}

std::vector<StartPosition> title_name_starts(const TextView& view, const LatinCapitals& capitals) {
  static const CapitalPairs titles({"Mr", "Ms", "Mi", "Dr", "Pr", "Si", "Ma", "Mx"});
  return titles.keep(view, capitals);
}

std::string_view english_label_pattern() {
  static const std::string pattern = join(
      {"(?:(?:Full |Legal |Contact |Client |Patient |Employee |Applicant |Customer )?Name|"
       "Contact(?: Person)?|Attn|Attention|Signed by|Signature|Prepared by|Approved by|Dear|From|"
       "To|CC|Cc|Passenger|Insured|Beneficiary|Plaintiff|Defendant|Tenant|Landlord|Borrower|"
       "Lender|"
       // The holder of a copyright after its years (Copyright (c) 2008-2010
       // Alpha Huang); a company's name is left to the name test.
       "Copyright(?:[ \\t]+(?:\\([cC]\\)|©))?[ \\t]+[12][0-9]{3}(?:[-–,][ \\t]*[12][0-9]{3})*,?)"
       "[ \\t]*+(?:[:：,][ \\t]++|(?<=[ \\t]))(",
       kNameWord, "(?:[ \\t]+(?:[A-Z]\\.[ \\t]+)?", kNameWord, "){1,2})"});
  return pattern;
}

std::vector<StartPosition> english_label_starts(const TextView& view,
                                                const LatinCapitals& capitals) {
  static const CapitalPairs labels({"Fu", "Le", "Co", "Cl", "Pa", "Em", "Ap", "Cu",
                                    "Na", "At", "Si", "Pr", "De", "Fr", "To", "CC",
                                    "Cc", "In", "Be", "Pl", "Te", "La", "Bo"});
  return labels.keep(view, capitals);
}

std::vector<StartPosition> hong_kong_case_starts(const TextView& view,
                                                 const LatinCapitals& capitals) {
  static const CapitalPairs courts({"HC", "CA", "FA", "DC", "LB"});
  return courts.keep(view, capitals);
}

LatinCapitals latin_capitals(const TextView& view) {
  LatinCapitals capitals;
  const std::string_view text = view.text;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  auto take = [&](std::size_t b) {
    capitals.bytes.push_back(static_cast<uint32_t>(b));
    capitals.positions.push_back(static_cast<StartPosition>(view.char_at_byte(b)));
  };
  std::size_t b = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: the top bit of each byte from 'A' to 'Z' (a
    // byte of 128 or more is none).
    constexpr uint64_t kOnes = ~uint64_t{0} / 255;
    for (; b + 8 <= n; b += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + b, 8);
      const uint64_t low = word & (kOnes * 127);
      uint64_t found = (kOnes * (127 + 'Z' + 1) - low) & ~word & (low + kOnes * (127 - ('A' - 1))) &
                       (kOnes * 128);
      for (; found != 0; found &= found - 1)
        take(b + static_cast<std::size_t>(std::countr_zero(found)) / 8);
    }
  }
  for (; b < n; ++b)
    if (bytes[b] >= 'A' && bytes[b] <= 'Z') take(b);
  return capitals;
}

namespace {

// The given-name match starting at byte p (a capital and a lowercase
// letter).
GivenNameMatch given_name_match_at(std::string_view text, std::size_t p) {
  GivenNameMatch m{p, lower_run_end(text, p + 1), kNoPos, 0};
  m.end = m.first_end;
  if (m.first_end < text.size() && (text[m.first_end] == ' ' || text[m.first_end] == '\t')) {
    const std::size_t second_end = name_word_end(text, m.first_end + 1);
    if (second_end != kNoPos) {
      m.second_start = m.first_end + 1;
      m.end = second_end;
    }
  }
  return m;
}

// Calls f for each given-name match, in order, without keeping them.
template <typename F>
void for_each_given_name_match(std::string_view text, const LatinCapitals& capitals, F&& f) {
  std::size_t next = 0;  // the end of the last match
  for (const std::size_t p : capitals.bytes) {
    if (p < next || p + 1 >= text.size() || !is_lower(text[p + 1])) continue;
    const GivenNameMatch m = given_name_match_at(text, p);
    f(m);
    next = m.end;
  }
}

// Every capital followed by a lowercase letter begins a given-name match,
// its second word, or a part of that word after a hyphen or an apostrophe:
// appends to `starts` the romanised-name starts among those of `m`.
void add_romanised_name_starts(const TextView& view, const GivenNameMatch& m,
                               std::vector<StartPosition>& starts) {
  const std::string_view text = view.text;
  auto consider = [&](std::size_t p) {
    const std::size_t end = lower_run_end(text, p + 1);
    if (end - (p + 1) < 1 || end - (p + 1) > 11 || end + 1 >= text.size()) return;
    if ((text[end] == ' ' || text[end] == '\t') && is_upper(text[end + 1]))
      starts.push_back(static_cast<StartPosition>(view.char_at_byte(p)));
  };
  consider(m.start);
  if (m.second_start == kNoPos) return;
  consider(m.second_start);
  for (std::size_t i = m.second_start + 1; i + 1 < m.end; ++i)
    if ((text[i] == '-' || text[i] == '\'') && is_upper(text[i + 1])) consider(i + 1);
}

}  // namespace

std::vector<GivenNameMatch> given_name_matches(const TextView& view,
                                               const LatinCapitals& capitals) {
  std::vector<GivenNameMatch> found;
  for_each_given_name_match(view.text, capitals,
                            [&](const GivenNameMatch& m) { found.push_back(m); });
  return found;
}

std::vector<StartPosition> romanised_name_starts(const TextView& view,
                                                 const std::vector<GivenNameMatch>& given) {
  std::vector<StartPosition> starts;
  for (const GivenNameMatch& m : given) add_romanised_name_starts(view, m, starts);
  return starts;
}

bool is_pinyin_word(std::string_view word) {
  std::string lower(word);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string_view w = lower;
  for (std::size_t split = 1; split < w.size(); ++split)
    if (is_pinyin_syllable(w.substr(0, split)) && is_pinyin_syllable(w.substr(split))) return true;
  return is_pinyin_syllable(w);
}

void detect_english(const TextView& view, const StartIndex& starts, Candidates& out) {
  // Text without a Latin capital holds none of these entities; checking
  // first keeps Chinese-only text at one byte scan.
  bool has_capital = false;
  for (char c : view.text)
    if (c >= 'A' && c <= 'Z') {
      has_capital = true;
      break;
    }
  if (!has_capital) return;
  const LatinCapitals capitals = latin_capitals(view);

  names_after_titles(view, capitals, out);
  names_after_english_labels(view, capitals, out);
  // The given-name matches are looked at as they are found: standalone
  // names go out at once, romanised names after them all.
  std::vector<StartPosition> romanised_starts;
  for_each_given_name_match(view.text, capitals, [&](const GivenNameMatch& m) {
    standalone_given_name(view, m, out);
    add_romanised_name_starts(view, m, romanised_starts);
  });
  romanised_chinese_names(view, romanised_starts, out);
  names_beside_chinese_words(view, capitals, out);
  names_in_english_letters(view, capitals.positions, out);
  companies(view, capitals, out);
  courts_and_branches(view, starts, out);
  street_addresses(view, capitals, out);
  post_office_boxes(view, out);
  international_phones(view, out);
  social_security_numbers(view, out);
  const bool odd = has_odd_case_letter(view.text);
  const LabelStarts labels = odd ? LabelStarts{} : label_starts(view);
  labelled_identifiers(view, odd ? nullptr : &labels.identifiers, out);
  hong_kong_case_numbers(view, capitals, out);
  neutral_citations(view, out);
  labelled_case_numbers(view, odd ? nullptr : &labels.cases, out);
}

}  // namespace ostrel
