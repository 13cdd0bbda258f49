// Chinese person names where the surroundings make one likely: after a
// field label, after a role word or a verb of addressing, before a
// possessive contact word, with a courtesy word, and with a title or after
// 老 and 小. Every name starts with a known surname.
#include "rules/person_names.h"

#include <memory>
#include <string>

#include "rules/blocks.h"
#include "rules/common_words.h"
#include "rules/match_walk.h"
#include "rules/name_starts.h"
#include "rules/part_blocks.h"
#include "rules/person_words.h"
#include "rules/reference_scan.h"
#include "rules/rule_context.h"
#include "rules/start_index.h"
#include "rules/start_sets.h"
#include "rules/word_lists.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// Han characters that can stand in a given name.
const std::string& name_char_class() {
  static const std::string cls = "[\\p{Han}--[" + utf8_from_chars(NAME_STOP_CHARS_1) +
                                 utf8_from_chars(NAME_STOP_CHARS_2) + "]]";
  return cls;
}

struct CharRange {
  std::size_t start;
  std::size_t end;
};

CharRange group_range(const TextView& view, const Match& m, std::size_t group) {
  return {view.char_at_byte(m.groups[group].start), view.char_at_byte(m.groups[group].end)};
}

// The label and role patterns start with a word of their list, the next
// three with a surname (or 老, 小): each is tried only where one can start
// (see for_each_match_starting).

// Besides the field labels, a party of a contract before its colon
// (乙方：安磊) and a bookkeeper's role (会计安然负责对账). Their names are
// held to more than a label's: see party_or_role_name_fits.
const std::string& name_label_words() {
  static const std::string words = std::string(NAME_LABELS) + "|甲方|乙方|会计|出纳";
  return words;
}

// Group 1 a party label, group 2 a bookkeeper's role, group 3 the name.
const Regex& labelled_name_regex() {
  static RegexCell cell;
  static const std::string pattern = anchored_pattern(
      "(?:" + std::string(NAME_LABELS) + "|(甲方|乙方)[：:]|(会计|出纳))[：:\\s]*(" +
      std::string(surname_pattern()) + name_char_class() + "{1,2})");
  return rules_regex(cell, pattern);
}

// A party is as often a company whose name begins with a surname
// (甲方：华为技术有限公司), so the name after a party's colon must end
// where the text leaves Chinese; after 会计 or 出纳 (会计师事务所 begins
// with 师) it must begin with a frequent surname and end at a character
// that never belongs to a given name, or where Chinese ends.
bool party_or_role_name_fits(const TextView& view, const Match& m, std::size_t start,
                             std::size_t end) {
  // A label at the end of a longer word (户名 of 用户名和口令) is no label
  // unless a colon or a blank sets the name off.
  const std::size_t label = group_range(view, m, 0).start;
  if (label > 0 && is_cjk(view.chars[label - 1]) && is_cjk(view.chars[start - 1]) &&
      is_frequent_chinese_word(std::u32string_view(view.chars).substr(label - 1, 2)))
    return false;
  const char32_t next = view.at(end);
  const bool chinese_ends = end >= view.size() || (!is_cjk(next) && !is_ascii_alnum(next));
  if (m.has(1)) return chinese_ends;
  if (!m.has(2)) return true;
  static const CharSet common(chars_from_utf8(COMMON_SURNAMES));
  return common.contains(view.chars[start]) &&
         (chinese_ends || in_char_set(NAME_STOP_CHARS_1, next) ||
          in_char_set(NAME_STOP_CHARS_2, next));
}

const std::string& role_words() {
  static const std::string words = std::string(ROLE_WORDS) + "|" + std::string(ADDRESSING_WORDS);
  return words;
}

// 找 and 叫 address a person, but also end words (查找, 寻找, 呼叫): after
// such a word what follows is no name (查找路径中).
bool role_name_fits(const TextView& view, const Match& m, std::size_t, std::size_t) {
  const std::size_t word = group_range(view, m, 0).start;
  const std::u32string_view chars = view.chars;
  if (word == 0 || !in_char_set(U"找叫", chars[word])) return true;
  return !is_common_chinese_word(chars.substr(word - 1, 2));
}

const Regex& role_name_regex() {
  static RegexCell cell;
  static const std::string pattern =
      anchored_pattern("(?:" + role_words() + ")[：:\\s]*(" +
                       std::string(filtered_surname_pattern()) + name_char_class() + "{1,2})");
  return rules_regex(cell, pattern);
}

const Regex& possessive_name_regex() {
  static RegexCell cell;
  static const std::string pattern =
      anchored_pattern("(" + std::string(surname_pattern()) + name_char_class() +
                       "{1,2})\\s?(?:" + std::string(POSSESSIVE_CONTACT_WORDS) + ")");
  return rules_regex(cell, pattern);
}

const Regex& courtesy_name_regex() {
  static RegexCell cell;
  static const std::string pattern =
      anchored_pattern(std::string(surname_pattern()) + "(?:先生|女士|小姐)");
  return rules_regex(cell, pattern);
}

// The first characters of the titles.
std::u32string title_first_chars() {
  std::u32string firsts;
  for (std::string_view list : {COMMON_SURNAME_TITLES, SURNAME_TITLES}) {
    std::u32string chars = chars_from_utf8(list);
    for (std::size_t i = 0; i < chars.size(); ++i)
      if (i == 0 || chars[i - 1] == U'|') firsts += chars[i];
  }
  return firsts;
}

// Where a titled name can start: at 老 or 小, or at a surname with the
// first character of a title one or two characters on.
std::vector<StartPosition> titled_name_starts(const StartIndex& index, TextPart part) {
  static const CharSet title_starts(title_first_chars());
  const CharTable& surnames = surname_start_table();
  static const CharTable titles(title_starts);
  const std::u32string_view chars = index.view().chars;
  const std::size_t n = chars.size();
  auto lao_xiao = [](char32_t c) { return c == U'老' || c == U'小'; };
  // The anchors up to two characters past the part give its starts.
  const auto anchors = listed_positions(
      index, kTitleFirsts, part.from, part.to + 2,
      [&](std::size_t i) { return titles.contains(chars[i]) || lao_xiao(chars[i]); });
  std::vector<StartPosition> starts = starts_before_anchors(anchors, 0, 2, [&](std::size_t i) {
    const char32_t c = chars[i];
    return i >= part.from && i < part.to &&
           (lao_xiao(c) ||
            (surnames.contains(c) && ((i + 1 < n && titles.contains(chars[i + 1])) ||
                                      (i + 2 < n && titles.contains(chars[i + 2])))));
  });
  return starts;
}

const Regex& titled_name_regex() {
  static RegexCell cell;
  static const std::string pattern = anchored_pattern(
      "(?:老|小)(" + std::string(surname_pattern()) +
      ")(?:[^\\p{Han}]|$|的|说|跟|在|来|去|那|这|也|都|让|叫|呢|吧|啊|负|帮|和|已|会|今|明|昨|再|"
      "刚|正|把|给|你|您|他|她|姐|哥)|" +
      std::string(common_surname_pattern()) + "(?:" + std::string(COMMON_SURNAME_TITLES) + ")|" +
      std::string(surname_pattern()) + "(?:" + std::string(SURNAME_TITLES) + ")");
  return rules_regex(cell, pattern);
}

bool is_lao_or_xiao(char32_t c) {
  return c == U'老' || c == U'小';
}

// Whether a titled match is a common word rather than a name: 担任经理,
// 公司, 小区, 总计, 董事, 工作 and the like.
bool is_titled_word(const TextView& view, std::size_t s, std::size_t e) {
  const std::u32string_view chars = view.chars;
  const bool lao_xiao = is_lao_or_xiao(chars[s]);
  const char32_t next = e < chars.size() ? chars[e] : U' ';
  const char32_t prev = s > 0 ? chars[s - 1] : U' ';
  const std::u32string_view title = chars.substr(s + 1, e - s - 1);
  if (chars[s] == U'任' && in_char_set(APPOINTMENT_CHARS, prev)) return true;
  if (ends_in_common_word(view, s)) return true;
  const char32_t surname = lao_xiao ? chars[s + 1] : chars[s];
  if (in_char_set(FUNCTION_WORD_CHARS, surname)) return true;
  if (lao_xiao && in_char_set(LAO_XIAO_WORD_CHARS, surname)) return true;
  if (title == U"总" && in_char_set(ZONG_WORD_CHARS, next)) return true;
  if (title == U"董" && next == U'事') return true;
  if (title == U"工" && in_char_set(GONG_WORD_CHARS, next)) return true;
  return false;
}

// 王总、李总、张总: further names with the same title after "、".
void push_title_list(const TextView& view, std::size_t s, std::size_t e, Candidates& out) {
  const std::u32string_view chars = view.chars;
  const std::u32string_view title = chars.substr(s + 1, e - s - 1);
  const std::size_t k = title.size();
  const std::size_t n = chars.size();
  if (k == 0) return;
  while (e < n && chars[e] == U'、' && e + 1 < n && is_cjk(chars[e + 1]) && e + k + 2 <= n &&
         chars.substr(e + 2, k) == title) {
    push_rule_span(out, e + 1, e + k + 2, Kind::Person);
    e += k + 2;
  }
}

// The possessive contact words as plain words: the one pattern piece
// (在 … 路) stands for its first character.
std::string contact_word_heads() {
  std::string heads;
  for (std::string_view w : split_bar_list(POSSESSIVE_CONTACT_WORDS)) {
    if (!heads.empty()) heads += '|';
    if (w.find_first_of("[](){}?*+.\\") == std::string_view::npos) {
      heads += w;
    } else {
      std::size_t end = 0;
      decode_utf8(w, end);
      heads += w.substr(0, end);
    }
  }
  return heads;
}

constexpr std::u32string_view kCourtesyFirsts = U"先女小";

}  // namespace

StartSetDef name_label_firsts_set() {
  return {word_first_chars(name_label_words()), nullptr, true};
}
StartSetDef role_word_firsts_set() {
  return {word_first_chars(role_words()), nullptr, true};
}
StartSetDef contact_word_firsts_set() {
  return {word_first_chars(contact_word_heads()), nullptr, true};
}
// The courtesy words' first characters are titles' first characters too.
StartSetDef title_firsts_set() {
  std::u32string chars = title_first_chars();
  chars += U"老小";
  chars += kCourtesyFirsts;
  return {chars, nullptr, true};
}
StartSetDef name_marks_set() {
  std::u32string chars(kMaskChars);
  chars += kNameDots;
  chars += kRosterMarks;
  return {chars, nullptr, true};
}

namespace {

// A led name of three or more characters ends one short when its last
// character starts a word of WORDS_AFTER_NAMES with the character after it.
std::size_t led_name_end(const TextView& view, std::size_t start, std::size_t end) {
  if (end - start < 3 || end >= view.size()) return end;
  const std::u32string_view pair = std::u32string_view(view.chars).substr(end - 1, 2);
  for (std::u32string_view word : WORDS_AFTER_NAMES) {
    if (pair == word) return end - 1;
  }
  return end;
}

// A name after a word of `words`, whose first characters the dense set
// `firsts` holds, by `regex`, whose group `name_group` is the name.
class WordLedNameBlock : public PartBlock {
 public:
  using Fits = bool (*)(const TextView&, const Match&, std::size_t, std::size_t);
  WordLedNameBlock(const WordStarts& words, StartSetId firsts, const Regex& regex,
                   std::size_t name_group, Fits fits)
      : words_(words), firsts_(firsts), regex_(regex), name_group_(name_group), fits_(fits) {}
  void run(const TextView& view, const StartIndex& starts, TextPart part,
           Candidates& out) override {
    const auto positions = listed_word_starts(starts, firsts_, words_, part.from, part.to);
    for_each_match_starting(regex_, view, positions, next_free_, [&](const Match& m) {
      CharRange r = group_range(view, m, name_group_);
      const std::size_t end = led_name_end(view, r.start, r.end);
      if (fits_ && !fits_(view, m, r.start, end)) return;
      push_person_candidate(view, out, r.start, end);
    });
  }

 private:
  const WordStarts& words_;
  StartSetId firsts_;
  const Regex& regex_;
  std::size_t name_group_;
  Fits fits_;
  std::size_t next_free_ = 0;
};

auto labelled_name_block() {
  static const WordStarts starts(name_label_words());
  return WordLedNameBlock(starts, kNameLabelFirsts, labelled_name_regex(), 3,
                          party_or_role_name_fits);
}

auto role_name_block() {
  static const WordStarts starts(role_words());
  return WordLedNameBlock(starts, kRoleWordFirsts, role_name_regex(), 1, role_name_fits);
}

}  // namespace

void detect_labelled_names(const TextView& view, const StartIndex& starts, Candidates& out) {
  auto block = labelled_name_block();
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> labelled_name_part_block() {
  return std::make_unique<decltype(labelled_name_block())>(labelled_name_block());
}

void detect_role_names(const TextView& view, const StartIndex& starts, Candidates& out) {
  auto block = role_name_block();
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> role_name_part_block() {
  return std::make_unique<decltype(role_name_block())>(role_name_block());
}

namespace {

auto possessive_name_block() {
  // The contact word starts two to five characters on: after a surname and
  // a given name of one or two characters each, and a space.
  return anchored_block(
      possessive_name_regex(),
      [](const StartIndex& starts, TextPart part) {
        static const WordStarts contacts(contact_word_heads());
        const CharTable& surnames = surname_start_table();
        const auto contact_words =
            listed_word_starts(starts, kContactWordFirsts, contacts, part.from + 2, part.to + 5);
        return starts_before_anchors(contact_words, 2, 5, [&](std::size_t s) {
          return s >= part.from && s < part.to && surnames.contains(starts.view().chars[s]);
        });
      },
      [](const TextView& view, const Match& m, Candidates& out) {
        CharRange r = group_range(view, m, 1);
        // 长孙明的电话: 长 is no surname on its own, 孙 is, so the name is 孙明.
        if (r.end - r.start == 3 && !is_single_surname(view.chars[r.start]) &&
            is_single_surname(view.chars[r.start + 1])) {
          ++r.start;
        }
        // 和目的地址: the last character and the 的 after it are a word.
        if (r.end < view.size() &&
            is_frequent_chinese_word(std::u32string_view(view.chars).substr(r.end - 1, 2)))
          return;
        push_person_candidate(view, out, r.start, r.end);
      });
}

// "郑建国先生": a surname before 先生, 女士 or 小姐 that follows a given
// name is the end of a full name, not a name of its own; the full name's
// start, or `s` when the characters before are none. The full name is
// taken without the courtesy word, which says nothing about the person. (Other titles follow
// a surname alone as often: "赵六王总".)
std::size_t full_name_start(const TextView& view, std::size_t s) {
  static const CharSet common(chars_from_utf8(COMMON_SURNAMES));
  const std::u32string_view chars = view.chars;
  if (s < 2) return s;
  const char32_t surname = chars[s - 2];
  const char32_t given = chars[s - 1];
  if (!common.contains(surname) || !is_cjk(given) || in_char_set(FUNCTION_WORD_CHARS, given) ||
      common.contains(given))
    return s;
  // The full name stands on its own: at the start, after punctuation or a
  // function word (尊敬的, 代表人是), not inside a run of words.
  if (s >= 3) {
    const char32_t before = chars[s - 3];
    if (is_cjk(before) && !in_char_set(FUNCTION_WORD_CHARS, before) && before != U'致') return s;
  }
  return s - 2;
}

auto courtesy_name_block() {
  return anchored_block(
      courtesy_name_regex(),
      [](const StartIndex& starts, TextPart part) {
        static const CharSet courtesy_starts(kCourtesyFirsts);
        const CharTable& surnames = surname_start_table();
        const std::u32string_view chars = starts.view().chars;
        const auto courtesy_words =
            listed_positions(starts, kTitleFirsts, part.from + 1, part.to + 2,
                             [&](std::size_t j) { return courtesy_starts.contains(chars[j]); });
        return starts_before_anchors(courtesy_words, 1, 2, [&](std::size_t s) {
          return s >= part.from && s < part.to && surnames.contains(chars[s]);
        });
      },
      [](const TextView& view, const Match& m, Candidates& out) {
        CharRange r = group_range(view, m, 0);
        const std::size_t start = full_name_start(view, r.start);
        // A full name is the name alone; 先生, 女士 and 小姐 are two characters.
        push_rule_span(out, start, start == r.start ? r.end : r.end - 2, Kind::Person);
      });
}

auto titled_name_block() {
  return anchored_block(
      titled_name_regex(), titled_name_starts,
      [](const TextView& view, const Match& m, Candidates& out) {
        CharRange r = group_range(view, m, 0);
        // After 老 or 小 the name ends with the surname (two
        // characters for 老欧阳); the word that follows only
        // confirms it.
        const bool lao_xiao = m.has(1);
        const std::size_t end = lao_xiao ? group_range(view, m, 1).end : r.end;
        if (is_titled_word(view, r.start, end)) return;
        const std::u32string_view title =
            std::u32string_view(view.chars).substr(r.start + 1, end - r.start - 1);
        const bool courtesy = title == U"先生" || title == U"女士" || title == U"小姐";
        const std::size_t start = courtesy ? full_name_start(view, r.start) : r.start;
        push_rule_span(out, start, start == r.start ? end : end - 2, Kind::Person);
        if (!lao_xiao) push_title_list(view, r.start, end, out);
      });
}

}  // namespace

void detect_possessive_names(const TextView& view, const StartIndex& starts, Candidates& out) {
  auto block = possessive_name_block();
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> possessive_name_part_block() {
  return std::make_unique<decltype(possessive_name_block())>(possessive_name_block());
}

void detect_courtesy_names(const TextView& view, const StartIndex& starts, Candidates& out) {
  auto block = courtesy_name_block();
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> courtesy_name_part_block() {
  return std::make_unique<decltype(courtesy_name_block())>(courtesy_name_block());
}

void detect_titled_names(const TextView& view, const StartIndex& starts, Candidates& out) {
  auto block = titled_name_block();
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> titled_name_part_block() {
  return std::make_unique<decltype(titled_name_block())>(titled_name_block());
}

}  // namespace ostrel
