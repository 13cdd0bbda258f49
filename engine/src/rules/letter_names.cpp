#include "rules/letter_names.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>

#include "rules/common_words.h"
#include "rules/english_words.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

bool is_upper_letter(char32_t c) {
  return is_latin_capital(c);
}

bool is_lower_letter(char32_t c) {
  return is_latin_small(c);
}

bool is_letter(char32_t c) {
  return is_upper_letter(c) || is_lower_letter(c);
}

bool is_apostrophe(char32_t c) {
  return c == U'\'' || c == U'’';
}

// One word of a name as it stands in the text.
enum class Token { Name, Initials, Particle };

struct Word {
  std::size_t start;
  std::size_t end;
  Token token;
};

// The end of a capitalised part starting at i (Grätzer, McDonald,
// O'Brien), or i when there is none.
std::size_t capitalised_part_end(std::u32string_view t, std::size_t i) {
  if (i >= t.size() || !is_upper_letter(t[i])) return i;
  std::size_t k = i + 1;
  // O'Brien, D'Arcy.
  if (k + 1 < t.size() && is_apostrophe(t[k]) && is_upper_letter(t[k + 1])) k += 2;
  const std::size_t lower_from = k;
  while (k < t.size() && is_lower_letter(t[k])) ++k;
  if (k == lower_from) return i;
  // McDonald, MacKenzie: one more capital after the prefix.
  const std::u32string_view head = t.substr(i, k - i);
  if ((head == U"Mc" || head == U"Mac") && k < t.size() && is_upper_letter(t[k])) {
    std::size_t m = k + 1;
    while (m < t.size() && is_lower_letter(t[m])) ++m;
    if (m > k + 1) k = m;
  }
  return k;
}

// A name word: capitalised parts joined by hyphens (Ruiz-Gómez), or a
// part with a small-letter piece after an apostrophe.
std::size_t name_word_end(std::u32string_view t, std::size_t i) {
  std::size_t end = capitalised_part_end(t, i);
  if (end == i) return i;
  while (end + 1 < t.size() && t[end] == U'-') {
    const std::size_t next = capitalised_part_end(t, end + 1);
    if (next == end + 1) break;
    end = next;
  }
  return end;
}

// D., D.E., W.
std::size_t initials_end(std::u32string_view t, std::size_t i) {
  std::size_t k = i;
  while (k + 1 < t.size() && is_upper_letter(t[k]) && t[k + 1] == U'.') k += 2;
  return k;
}

constexpr std::array<std::u32string_view, 13> kParticles = {U"van", U"von", U"de", U"der", U"den",
                                                            U"da",  U"di",  U"du", U"del", U"la",
                                                            U"le",  U"bin", U"ter"};

// Whether the character at i ends a word: white space, punctuation that
// closes a name, or the end.
bool word_ends_at(std::u32string_view t, std::size_t i) {
  if (i >= t.size()) return true;
  const char32_t c = t[i];
  return is_white_space(c) || in_char_set(U",.;:)]!?\"”’'，。；：）】、！？", c);
}

// The word starting at i, if it is a word of a name.
bool read_word(std::u32string_view t, std::size_t i, Word& w) {
  std::size_t end = initials_end(t, i);
  if (end > i && word_ends_at(t, end)) {
    w = {i, end, Token::Initials};
    return true;
  }
  end = name_word_end(t, i);
  if (end > i && word_ends_at(t, end) && !(end < t.size() && is_apostrophe(t[end]))) {
    w = {i, end, Token::Name};
    return true;
  }
  end = i;
  while (end < t.size() && is_ascii_lower(t[end])) ++end;
  const std::u32string_view word = t.substr(i, end - i);
  if (end > i && end < t.size() && t[end] == U' ' &&
      std::find(kParticles.begin(), kParticles.end(), word) != kParticles.end()) {
    w = {i, end, Token::Particle};
    return true;
  }
  return false;
}

std::string ascii_word(std::u32string_view w) {
  std::string out;
  for (char32_t c : w) {
    if (c >= 0x80) return {};
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// Words that open a run of capitalised words without being part of a
// name: greetings, labels and the words that lead to a name.
constexpr std::array<std::string_view, 30> kLeadWords = {
    "Dear",    "Hi",     "Hello",   "Hey",     "Good",      "Morning", "Afternoon", "Evening",
    "Thanks",  "Thank",  "To",      "Contact", "Copyright", "Present", "Apologies", "Author",
    "Authors", "Signed", "Written", "Edited",  "Reviewed",  "By",      "From",      "Attn",
    "Cc",      "Dr",     "Mr",      "Mrs",     "Ms",        "Welcome"};

// Words that end a name-like run as the name of a thing: a company, a
// place or an institution.
constexpr std::array<std::string_view, 24> kThingWords = {
    "Inc",    "Ltd",     "Limited", "Company",     "Corporation", "Group",
    "Bank",   "Press",   "Society", "Trust",       "University",  "College",
    "School", "Hotel",   "Airport", "Station",     "Hospital",    "Institute",
    "Museum", "Library", "Council", "Association", "Project",     "Foundation"};

bool is_lead_word(std::string_view w) {
  return std::find(kLeadWords.begin(), kLeadWords.end(), w) != kLeadWords.end();
}

bool is_excluded_word(std::string_view w) {
  return in_word_list(NAME_STOP_WORDS, w) || in_word_list(PLACE_WORDS, w) ||
         std::find(kThingWords.begin(), kThingWords.end(), w) != kThingWords.end();
}

// A run of name words: [start, end) and whether it holds initials.
struct Run {
  std::size_t start;
  std::size_t end;
  bool initials;
  bool accepted;
};

std::u32string lower_ascii(std::u32string_view s) {
  std::u32string out(s);
  for (char32_t& c : out) c = ascii_lower(c);
  return out;
}

// The words of the line before `at` (same line), lower-cased, last first.
std::vector<std::u32string> words_before(std::u32string_view t, std::size_t at, std::size_t count) {
  std::vector<std::u32string> words;
  std::size_t i = at;
  while (words.size() < count) {
    while (i > 0 && (t[i - 1] == U' ' || t[i - 1] == U'\t')) --i;
    const std::size_t end = i;
    while (i > 0 && is_letter(t[i - 1])) --i;
    if (i == end) break;
    words.push_back(lower_ascii(t.substr(i, end - i)));
  }
  return words;
}

std::size_t skip_blanks_back(std::u32string_view t, std::size_t i) {
  while (i > 0 && (t[i - 1] == U' ' || t[i - 1] == U'\t')) --i;
  return i;
}

std::size_t skip_blanks(std::u32string_view t, std::size_t i) {
  while (i < t.size() && (t[i] == U' ' || t[i] == U'\t')) ++i;
  return i;
}

// Phrases that close a letter before the writer's name.
constexpr std::array<std::u32string_view, 22> kSignOffs = {
    U"sincerely",    U"regards",          U"best regards",
    U"kind regards", U"warm regards",     U"warmest regards",
    U"best wishes",  U"yours sincerely",  U"yours faithfully",
    U"yours truly",  U"sincerely yours",  U"thanks",
    U"thank you",    U"many thanks",      U"cheers",
    U"best",         U"respectfully",     U"cordially",
    U"with thanks",  U"with best wishes", U"yours",
    U"love"};

// Whether the line ending before `line_start` (skipping one empty line) is
// a sign-off followed by a comma.
bool after_sign_off(std::u32string_view t, std::size_t line_start) {
  std::size_t i = line_start;
  for (int empty = 0; empty < 2; ++empty) {
    if (i == 0 || t[i - 1] != U'\n') return false;
    std::size_t end = i - 1;
    if (end > 0 && t[end - 1] == U'\r') --end;
    std::size_t from = end;
    while (from > 0 && t[from - 1] != U'\n') --from;
    std::u32string_view line = t.substr(from, end - from);
    while (!line.empty() && is_white_space(line.back())) line.remove_suffix(1);
    while (!line.empty() && is_white_space(line.front())) line.remove_prefix(1);
    if (line.empty()) {
      i = from;
      continue;
    }
    if (line.back() != U',') return false;
    line.remove_suffix(1);
    const std::u32string lower = lower_ascii(line);
    return std::find(kSignOffs.begin(), kSignOffs.end(), lower) != kSignOffs.end();
  }
  return false;
}

// Whether the run fills its line (blanks and a trailing comma aside).
bool alone_on_line(std::u32string_view t, const Run& r) {
  const std::size_t before = skip_blanks_back(t, r.start);
  if (before > 0 && t[before - 1] != U'\n') return false;
  std::size_t after = skip_blanks(t, r.end);
  if (after < t.size() && t[after] == U',') after = skip_blanks(t, after + 1);
  return after >= t.size() || t[after] == U'\n' || t[after] == U'\r';
}

bool is_year_text(char32_t c) {
  return is_ascii_digit(c) || c == U'-' || c == U'–' || c == U',' || c == U' ';
}

// Copyright 2004-9 …, Copyright (c) 2003 …, © 2022 …
bool after_copyright(std::u32string_view t, std::size_t start) {
  std::size_t i = start;
  bool digits = false;
  while (i > 0 && is_year_text(t[i - 1])) {
    digits = digits || is_ascii_digit(t[i - 1]);
    --i;
  }
  if (!digits) return false;
  i = skip_blanks_back(t, i);
  if (i >= 3 && lower_ascii(t.substr(i - 3, 3)) == U"(c)") i = skip_blanks_back(t, i - 3);
  if (i >= 1 && t[i - 1] == U'©') return true;
  return i >= 9 && lower_ascii(t.substr(i - 9, 9)) == U"copyright";
}

// Words after which a name follows (the last word before the run, or the
// last two).
// Greetings put a name after them whatever its words; the weaker leads
// (contact, by) only a name of the right shape.
bool after_lead_words(const std::vector<std::u32string>& w, bool greetings_only) {
  static constexpr std::array<std::u32string_view, 7> kGreetings = {
      U"dear", U"hi", U"hello", U"hey", U"morning", U"afternoon", U"evening"};
  static constexpr std::array<std::u32string_view, 4> kLeads = {U"contact", U"by", U"attn",
                                                                U"thanks"};
  if (w.empty()) return false;
  if (std::find(kGreetings.begin(), kGreetings.end(), w[0]) != kGreetings.end()) return true;
  if (!greetings_only && std::find(kLeads.begin(), kLeads.end(), w[0]) != kLeads.end()) return true;
  if (w.size() < 2) return false;
  // "certify that" makes a name of any words; "thanks to" and "awarded
  // to" only of a name's shape.
  if (greetings_only) {
    return (w[1] == U"certify" || w[1] == U"certifies" || w[1] == U"confirm" ||
            w[1] == U"confirms") &&
           w[0] == U"that";
  }
  static constexpr std::array<std::pair<std::u32string_view, std::u32string_view>, 10> kTwo = {{
      {U"certify", U"that"},
      {U"certifies", U"that"},
      {U"confirm", U"that"},
      {U"thanks", U"to"},
      {U"awarded", U"to"},
      {U"presented", U"to"},
      {U"issued", U"to"},
      {U"belongs", U"to"},
      {U"contact", U"person"},
      {U"attention", U"of"},
  }};
  for (const auto& [first, second] : kTwo)
    if (w[1] == first && w[0] == second) return true;
  return false;
}

// Labels after which a colon puts a name.
bool after_person_label(std::u32string_view t, std::size_t start) {
  std::size_t i = skip_blanks_back(t, start);
  if (i == 0 || t[i - 1] != U':') return false;
  static constexpr std::array<std::u32string_view, 24> kLabels = {
      U"present",  U"apologies", U"author",       U"authors",     U"signed",  U"attendees",
      U"chair",    U"secretary", U"editor",       U"editors",     U"witness", U"maintainer",
      U"reviewer", U"holder",    U"translator",   U"organiser",   U"by",      U"from",
      U"to",       U"cc",        U"contributors", U"contributor", U"speaker", U"owner"};
  const std::vector<std::u32string> w = words_before(t, i - 1, 1);
  return !w.empty() && std::find(kLabels.begin(), kLabels.end(), w[0]) != kLabels.end();
}

// Set off by commas after a small word (the account owner, …, has been;
// I, …, hereby).
bool between_commas(std::u32string_view t, const Run& r) {
  const std::size_t before = skip_blanks_back(t, r.start);
  const std::size_t after = skip_blanks(t, r.end);
  if (before < 2 || t[before - 1] != U',' || after >= t.size() || t[after] != U',') return false;
  std::size_t word_end = skip_blanks_back(t, before - 1);
  std::size_t word = word_end;
  while (word > 0 && is_letter(t[word - 1])) --word;
  if (word == word_end) return false;
  return is_lower_letter(t[word]) || t.substr(word, word_end - word) == U"I";
}

// Whether the next line begins with the role of the writer above it
// (Head of Admissions, Director, Secretary).
bool above_role_line(std::u32string_view t, std::size_t end) {
  std::size_t i = skip_blanks(t, end);
  if (i < t.size() && t[i] == U',') i = skip_blanks(t, i + 1);
  if (i < t.size() && t[i] == U'\r') ++i;
  if (i >= t.size() || t[i] != U'\n') return false;
  i = skip_blanks(t, i + 1);
  std::size_t word_end = i;
  while (word_end < t.size() && is_letter(t[word_end])) ++word_end;
  static constexpr std::array<std::u32string_view, 16> kRoles = {
      U"head",      U"director",    U"manager",   U"secretary", U"chair",   U"chairman",
      U"president", U"coordinator", U"officer",   U"editor",    U"partner", U"principal",
      U"treasurer", U"registrar",   U"professor", U"dean"};
  const std::u32string word = lower_ascii(t.substr(i, word_end - i));
  return std::find(kRoles.begin(), kRoles.end(), word) != kRoles.end();
}

// The contexts that make a name of any words: a greeting, or a
// certificate's "certify that". (A sign-off may be followed by a team's
// name, Human Resources, and a copyright year by a body's.)
bool letter_context(std::u32string_view t, const Run& r) {
  return after_lead_words(words_before(t, r.start, 2), true);
}

// Whether the words after a copyright year may be a person's: products,
// services and places stand there as often as people (Xbox Live,
// Riverside Campus), so a word of the language in the run needs a known
// given name first (Tom Prince) or a Chinese surname in it (Alpha Huang). Names the word list lacks
// are the model's to find, and a list joined to a person's name takes them anyway.
bool may_hold_copyright(std::u32string_view t, const Run& r) {
  bool word = false;
  std::size_t i = r.start;
  std::u32string_view first;
  while (i < r.end) {
    while (i < r.end && !is_letter(t[i])) ++i;
    const std::size_t from = i;
    while (i < r.end && (is_letter(t[i]) || t[i] == U'-' || t[i] == U'\'')) ++i;
    const std::u32string_view w = t.substr(from, i - from);
    if (w.empty()) break;
    if (first.empty()) first = w;
    word = word || is_common_english_word(w);
    if (in_word_list(PINYIN_SURNAMES, ascii_word(w))) return true;
  }
  return !word || in_word_list(GIVEN_NAMES, ascii_word(first));
}

// A writer's name: alone on its line after a sign-off or above the
// writer's role.
bool signs_letter(std::u32string_view t, const Run& r) {
  return alone_on_line(t, r) &&
         (after_sign_off(t, skip_blanks_back(t, r.start)) || above_role_line(t, r.end));
}

// What the words of a run are: whether none is a word of the language,
// and whether the first is a known given name.
struct RunWords {
  bool all_uncommon = true;
  bool any_uncommon = false;
  bool given_first = false;
};

RunWords run_words(std::u32string_view t, const Run& r) {
  RunWords out;
  bool first = true;
  std::size_t i = r.start;
  while (i < r.end) {
    while (i < r.end && !is_letter(t[i])) ++i;
    const std::size_t from = i;
    while (i < r.end && (is_letter(t[i]) || t[i] == U'-' || t[i] == U'\'' || t[i] == U'.')) ++i;
    std::u32string_view w = t.substr(from, i - from);
    if (w.empty()) break;
    // Initials say nothing either way.
    if (w.size() <= 2 && w.back() == U'.') continue;
    if (first) out.given_first = in_word_list(GIVEN_NAMES, ascii_word(w));
    first = false;
    if (is_common_english_word(w)) {
      out.all_uncommon = false;
    } else {
      out.any_uncommon = true;
    }
  }
  return out;
}

// A name by its words alone: none of them a word of the language (Heiko
// Oberdiek, Claudio Beccari), or a known given name first (Barbara Beeton,
// Frank Mittelbach). Visual Studio and North America are no names.
bool has_name_words(std::u32string_view t, const Run& r) {
  const RunWords w = run_words(t, r);
  return w.all_uncommon || w.given_first;
}

// Verbs in small letters that follow a person as the subject of a
// sentence (Leslie Lamport wrote LaTeX., Karl Berry maintains it.).
bool before_person_verb(std::u32string_view t, const Run& r) {
  static constexpr std::array<std::u32string_view, 40> kVerbs = {
      U"wrote",     U"writes",     U"said",        U"says",       U"told",     U"asked",
      U"answered",  U"replied",    U"explained",   U"noted",      U"argued",   U"suggested",
      U"proposed",  U"invented",   U"founded",     U"designed",   U"created",  U"developed",
      U"maintains", U"maintained", U"contributed", U"translated", U"edited",   U"reviewed",
      U"recalls",   U"recalled",   U"thanked",     U"joined",     U"died",     U"was",
      U"is",        U"has",        U"had",         U"added",      U"reported", U"published",
      U"released",  U"introduced", U"implemented", U"points"};
  if (r.end + 1 >= t.size() || (t[r.end] != U' ' && t[r.end] != U'\t')) return false;
  std::size_t i = r.end + 1;
  const std::size_t from = i;
  while (i < t.size() && is_ascii_lower(t[i])) ++i;
  if (i == from || (i < t.size() && is_letter(t[i]))) return false;
  const std::u32string_view verb = t.substr(from, i - from);
  if (std::find(kVerbs.begin(), kVerbs.end(), verb) == kVerbs.end()) return false;
  // Was, is, has and had follow things as often: the name has to be a
  // name by its words alone; the other verbs only need a word that is no
  // word of the language (Karl Berry wrote; Human Resources wrote).
  const RunWords w = run_words(t, r);
  if (verb == U"was" || verb == U"is" || verb == U"has" || verb == U"had")
    return w.all_uncommon || w.given_first;
  return w.given_first || w.any_uncommon;
}

// A name alone in parentheses ((Claudio Beccari)) or alone after a bullet
// at the start of its line (• Heiko Oberdiek，).
bool set_apart(std::u32string_view t, const Run& r) {
  const std::size_t before = skip_blanks_back(t, r.start);
  const std::size_t after = skip_blanks(t, r.end);
  if (before == 0) return false;
  const char32_t open = t[before - 1];
  if (open == U'(' || open == U'（')
    return after < t.size() && (t[after] == U')' || t[after] == U'）');
  if (!in_char_set(U"•◦▪‣●·*-–", open)) return false;
  const std::size_t line = skip_blanks_back(t, before - 1);
  if (line > 0 && t[line - 1] != U'\n') return false;
  return after >= t.size() || in_char_set(U",，;；。\r\n", t[after]);
}

bool context_marks(std::u32string_view t, const Run& r) {
  if (r.initials || letter_context(t, r)) return true;
  if (after_copyright(t, r.start) && may_hold_copyright(t, r)) return true;
  if (signs_letter(t, r)) return true;
  if (after_lead_words(words_before(t, r.start, 2), false)) return true;
  if (before_person_verb(t, r)) return true;
  if (set_apart(t, r) && has_name_words(t, r)) return true;
  return after_person_label(t, r.start) || between_commas(t, r);
}

// The list separators between two names, blanks, tabs and a line break
// around them aside: ",", "，", "、", "and", ", and", "&"; before one, a
// remark in parentheses (Simon Dales (armhf-linux), Johannes Hielscher).
bool joins_list(std::u32string_view between) {
  // Checked for every two runs in a row: no allocation, and most betweens
  // (a sentence's words) fail at their first letters.
  if (between.empty() || between.size() > 48) return false;
  char32_t core[48];
  std::size_t n = 0;
  std::size_t breaks = 0;
  for (char32_t c : between) {
    if (c == U'\n') ++breaks;
    if (c != U' ' && c != U'\t' && c != U'\n' && c != U'\r') core[n++] = c;
  }
  if (breaks > 1) return false;
  std::u32string_view rest(core, n);
  if (!rest.empty() && (rest[0] == U'(' || rest[0] == U'（')) {
    const std::size_t close = rest.find_first_of(U")）");
    if (close == std::u32string_view::npos) return false;
    // The remark is one word: a blank inside it is a sentence, not a remark.
    const std::u32string_view inside = between.substr(between.find_first_of(U"(（"));
    if (inside.find_first_of(U" \t\n") < inside.find_first_of(U")）")) return false;
    rest.remove_prefix(close + 1);
  }
  return rest == U"," || rest == U"，" || rest == U"、" || rest == U"and" || rest == U",and" ||
         rest == U"&";
}

}  // namespace

// In Latin Extended-A the capitals and small letters alternate, the
// capitals on even code points except in two stretches.
bool is_latin_capital(char32_t c) {
  if (is_ascii_upper(c)) return true;
  if (c >= 0xC0 && c <= 0xDE) return c != 0xD7;
  if (c < 0x100 || c > 0x17F) return false;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1;
  return c == 0x178 || (c != 0x138 && c != 0x149 && c != 0x17F && c % 2 == 0);
}

bool is_latin_small(char32_t c) {
  if (is_ascii_lower(c)) return true;
  if (c >= 0xDF && c <= 0xFF) return c != 0xF7;
  return c >= 0x100 && c <= 0x17F && !is_latin_capital(c);
}

bool letter_marks_name(const TextView& view, std::size_t start, std::size_t end) {
  return end <= view.size() && start < end &&
         letter_context(view.chars, Run{start, end, false, false});
}

bool initial_name_marked(const TextView& view, std::size_t start, std::size_t end) {
  const std::u32string_view t = view.chars;
  if (end > t.size() || start + 4 > end) return false;
  // One capital and its period, one blank, one word of letters.
  if (!is_latin_capital(t[start]) || t[start + 1] != U'.' || t[start + 2] != U' ' ||
      !is_latin_capital(t[start + 3]))
    return false;
  for (std::size_t i = start + 4; i < end; ++i) {
    const bool joins = (t[i] == U'-' || t[i] == U'\'') && i + 1 < end && is_letter(t[i + 1]);
    if (!is_latin_small(t[i]) && !is_latin_capital(t[i]) && !joins) return false;
  }
  return signs_letter(t, Run{start, end, true, false}) || after_copyright(t, start) ||
         after_lead_words(words_before(t, start, 2), false) || after_person_label(t, start);
}

bool copyright_holder_is_a_thing(const TextView& view, std::size_t start, std::size_t end) {
  if (end > view.size() || start >= end) return false;
  const Run r{start, end, false, false};
  return after_copyright(view.chars, start) && !may_hold_copyright(view.chars, r);
}

std::size_t latin_name_word_end(const TextView& view, std::size_t end) {
  const std::u32string_view t = view.chars;
  if (end == 0 || end > t.size() || !is_letter(t[end - 1])) return end;
  // No name goes on this far; a longer run of letters is no word of one.
  constexpr std::size_t kLongest = 40;
  std::size_t i = end;
  while (i < t.size() && i - end <= kLongest) {
    if (is_letter(t[i])) {
      ++i;
    } else if (t[i] == U'-' && i + 1 < t.size() && is_upper_letter(t[i + 1])) {
      i += 2;
    } else {
      return i;
    }
  }
  return i < t.size() ? end : i;
}

bool follows_english_title(const TextView& view, std::size_t start) {
  static constexpr std::array<std::u32string_view, 9> kTitles = {
      U"Mr", U"Mrs", U"Ms", U"Miss", U"Dr", U"Prof", U"Sir", U"Madam", U"Mx"};
  const std::u32string_view t = view.chars;
  std::size_t i = start;
  if (i == 0 || (t[i - 1] != U' ' && t[i - 1] != U'\t')) return false;
  i = skip_blanks_back(t, i);
  if (i > 0 && t[i - 1] == U'.') --i;
  const std::size_t end = i;
  while (i > 0 && is_ascii_alpha(t[i - 1])) --i;
  // The title is a word of its own (请联系Mr. Smith has none).
  if (i > 0 && is_word_char(t[i - 1])) return false;
  return std::find(kTitles.begin(), kTitles.end(), t.substr(i, end - i)) != kTitles.end();
}

void names_in_english_letters(const TextView& view, const std::vector<StartPosition>& capitals,
                              std::vector<Span>& out) {
  const std::u32string_view t = view.chars;
  // Names may begin with a capital outside ASCII (Łucja, Øverland).
  std::vector<StartPosition> more;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i] >= 0xC0 && t[i] <= 0x17F && is_upper_letter(t[i]))
      more.push_back(static_cast<StartPosition>(i));
  std::vector<StartPosition> merged;
  if (!more.empty()) {
    std::merge(capitals.begin(), capitals.end(), more.begin(), more.end(),
               std::back_inserter(merged));
  }
  const std::vector<StartPosition>& starts = more.empty() ? capitals : merged;
  std::vector<Run> runs;
  std::size_t scanned = 0;  // runs end before this
  for (const StartPosition cap : starts) {
    std::size_t i = cap;
    if (i < scanned) continue;
    if (i > 0 && (is_letter(t[i - 1]) || is_ascii_digit(t[i - 1]) || t[i - 1] == U'.' ||
                  t[i - 1] == U'-' || t[i - 1] == U'_' || t[i - 1] == U'@'))
      continue;
    // The words joined by single blanks.
    std::vector<Word> words;
    Word w;
    while (words.size() < 8 && read_word(t, i, w)) {
      words.push_back(w);
      // Tables and copyright files part the words of a name by a tab.
      if (w.end >= t.size() || (t[w.end] != U' ' && t[w.end] != U'\t')) break;
      i = w.end + 1;
    }
    scanned = words.empty() ? cap + 1 : words.back().end;
    // Greetings and labels that lead to the name.
    std::size_t first = 0;
    while (first < words.size() && words[first].token == Token::Name &&
           is_lead_word(
               ascii_word(t.substr(words[first].start, words[first].end - words[first].start))))
      ++first;
    std::size_t last = words.size();
    while (last > first && words[last - 1].token != Token::Name) --last;
    if (last <= first || words[first].token == Token::Particle) continue;
    const std::size_t count = last - first;
    // A title makes a name of one word (Dr. Böhm: the title step reads
    // ASCII names only).
    if (count == 1 && words[first].token == Token::Name &&
        follows_english_title(view, words[first].start) &&
        !is_lead_word(
            ascii_word(t.substr(words[first].start, words[first].end - words[first].start)))) {
      runs.push_back({words[first].start, words[first].end, false, true});
      continue;
    }
    // More words are a heading (Annual Report of the Board).
    if (count < 2 || count > 4) continue;
    bool excluded = false;
    bool initials = false;
    std::size_t name_words = 0;
    for (std::size_t k = first; k < last; ++k) {
      const std::string word = ascii_word(t.substr(words[k].start, words[k].end - words[k].start));
      if (words[k].token == Token::Initials) initials = true;
      if (words[k].token != Token::Name) continue;
      ++name_words;
      // Hill, Park and Lake end places and names alike (Rose Hill, Dagmar
      // Hill): the context decides.
      if (k + 1 == last && in_word_list(PLACE_WORDS, word) && !in_word_list(NAME_STOP_WORDS, word))
        continue;
      if (is_excluded_word(word)) excluded = true;
    }
    // The word after the run names a thing (Ravenscroft Hotel).
    if (last < words.size() && is_excluded_word(ascii_word(t.substr(
                                   words[last].start, words[last].end - words[last].start))))
      excluded = true;
    if (excluded || name_words == 0) continue;
    // Initials stand before the surname, not after it (Chapter A.).
    if (words[last - 1].token != Token::Name) continue;
    runs.push_back({words[first].start, words[last - 1].end, initials, false});
  }
  for (Run& r : runs) r.accepted = r.accepted || context_marks(t, r);
  // A list of two or more names by their words, one of them with a known
  // given name first, is a list of people (Barbara Beeton,Marc Bevand);
  // places and products in a list hold words of the language.
  for (std::size_t k = 0; k < runs.size();) {
    std::size_t end = k + 1;
    while (end < runs.size() &&
           joins_list(t.substr(runs[end - 1].end, runs[end].start - runs[end - 1].end)))
      ++end;
    bool names = end - k >= 2;
    bool given = false;
    for (std::size_t j = k; names && j < end; ++j) {
      const RunWords w = run_words(t, runs[j]);
      names = w.all_uncommon || w.given_first;
      given = given || w.given_first;
    }
    if (names && given)
      for (std::size_t j = k; j < end; ++j) runs[j].accepted = true;
    k = end;
  }
  // A list takes the names joined to a marked one.
  for (std::size_t k = 1; k < runs.size(); ++k)
    if (runs[k - 1].accepted &&
        joins_list(t.substr(runs[k - 1].end, runs[k].start - runs[k - 1].end)))
      runs[k].accepted = true;
  for (std::size_t k = runs.size(); k-- > 1;)
    if (runs[k].accepted && joins_list(t.substr(runs[k - 1].end, runs[k].start - runs[k - 1].end)))
      runs[k - 1].accepted = true;
  for (const Run& r : runs)
    if (r.accepted) out.push_back(Span{r.start, r.end, Kind::Person, Source::Rule});
}

}  // namespace ostrel
