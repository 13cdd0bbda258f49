// Person names in forms the context blocks cannot see: names masked by hand
// (张某明, 李*华), transliterated names with middle dots (阿依古丽·买买提),
// and the name lists of attendance lines in minutes (出席：张三、李四).
#include "rules/special_names.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "rules/blocks.h"
#include "rules/name_starts.h"
#include "rules/rule_context.h"
#include "rules/word_lists.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

constexpr std::size_t kGenderLookahead = 3;  // "，男" right after the name
constexpr std::size_t kPartyLookbehind = 6;  // 原告 … shortly before it

struct MaskedName {
  std::size_t start;
  std::size_t end;
  std::string_view text;
};

bool follows_party_word(std::u32string_view before) {
  for (std::u32string_view w : MASKED_NAME_PARTY_WORDS) {
    if (before.ends_with(w)) return true;
  }
  return false;
}

bool is_name_dot_or_letter(char32_t c) {
  return in_char_set(NAME_SEPARATOR_DOTS, c) || in_char_set(TRANSLITERATION_CHARS, c);
}

// The names in the rest `g` of one attendance line (starting at byte g_byte
// of the text). Each search resumes at the end of the name, not of the
// match, so that the separator after one name can open the next.
void push_attendance_names(const TextView& view, std::size_t g_byte, std::string_view g,
                           const Regex& name_re, Candidates& out) {
  Match m;
  std::size_t from = 0;
  while (from <= g.size() && name_re.search(g, from, m)) {
    std::string_view name = m.str(g, 1);
    if (!starts_with_person_stop_word(name)) {
      push_person_candidate(view, out, view.char_at_byte(g_byte + m.groups[1].start),
                            view.char_at_byte(g_byte + m.groups[1].end));
    }
    from = m.groups[1].end;
  }
}

}  // namespace

void detect_masked_names(const TextView& view, const StartIndex& starts, Candidates& out) {
  static RegexCell cell;
  static const std::string pattern =
      anchored_pattern(std::string(surname_pattern()) + "[某*＊×][\\p{Han}]");
  const Regex& re = rules_regex(cell, pattern);
  const std::u32string_view chars = view.chars;
  std::vector<MaskedName> found;
  // The mask follows the surname (one or two characters).
  static const CharSet masks(kMaskChars);
  const CharTable& surnames = surname_start_table();
  const auto mask_positions =
      listed_positions(starts, kNameMarks, [&](std::size_t j) { return masks.contains(chars[j]); });
  const auto tried = starts_before_anchors(
      mask_positions, 1, 2, [&](std::size_t s) { return surnames.contains(chars[s]); });
  for_each_match_starting(re, view, tried, [&](const Match& m) {
    std::size_t s = view.char_at_byte(m.start());
    std::size_t e = view.char_at_byte(m.end());
    if (in_char_set(MASKED_NAME_FOLLOWERS, chars[e - 1])) return;  // 张某称, 李某在
    if ((e < chars.size() && chars[e] == U'某') || (s > 0 && chars[s - 1] == U'某')) return;
    found.push_back({s, e, m.str(view.text)});
  });
  std::unordered_map<std::string_view, std::size_t> occurrences;
  for (const MaskedName& f : found) ++occurrences[f.text];
  for (const MaskedName& f : found) {
    const std::size_t same = occurrences[f.text];
    std::u32string_view after = chars.substr(f.end, kGenderLookahead);
    std::size_t b = f.start > kPartyLookbehind ? f.start - kPartyLookbehind : 0;
    std::u32string_view before = chars.substr(b, f.start - b);
    bool gender = after.starts_with(U"，男") || after.starts_with(U"，女") ||
                  after.starts_with(U",男") || after.starts_with(U",女");
    if (gender || follows_party_word(before) || same >= 2) {
      push_rule_span(out, f.start, f.end, Kind::Person);
    }
  }
}

void detect_dotted_names(const TextView& view, const StartIndex& starts, Candidates& out) {
  static RegexCell cell;
  // A match holds a name dot two to six characters after its start: it is
  // tried only at the positions before one.
  const Regex& re =
      rules_regex(cell, anchored_pattern("\\p{Han}{2,6}(?:[·•・]\\p{Han}{2,8}){1,2}"));
  static const CharSet dots(kNameDots);
  const std::u32string_view chars = view.chars;
  const auto dot_positions =
      listed_positions(starts, kNameMarks, [&](std::size_t i) { return dots.contains(chars[i]); });
  const auto tried = starts_before_anchors(dot_positions, 2, 6, [](std::size_t) { return true; });
  for_each_match_starting(re, view, tried, [&](const Match& m) {
    std::size_t s = view.char_at_byte(m.start());
    std::size_t e = view.char_at_byte(m.end());
    while (s < e && !is_name_dot_or_letter(chars[s])) ++s;
    while (e > s && !is_name_dot_or_letter(chars[e - 1])) --e;
    if (s == e) return;
    std::vector<std::string_view> parts = split_name_parts(view.slice(s, e));
    if (parts.size() < 2) return;
    std::size_t letters = 0;
    std::size_t known = 0;
    for (std::string_view part : parts) {
      std::u32string part_chars = chars_from_utf8(part);
      if (part_chars.size() < 2) return;
      letters += part_chars.size();
      for (char32_t c : part_chars) known += in_char_set(TRANSLITERATION_CHARS, c);
    }
    // At least 80 % of the letters must be usual transliteration characters.
    if (8 * letters <= 10 * known) push_rule_span(out, s, e, Kind::Person);
  });
}

void detect_attendance_names(const TextView& view, const StartIndex& /*starts*/, Candidates& out) {
  static RegexCell line_cell;
  static RegexCell name_cell;
  const Regex& line_re = rules_regex(
      line_cell,
      "(?m)^[ \\t\\u{3000}]*(?:出[ \\t\\u{3000}]*席|列[ \\t\\u{3000}]*席|缺[ \\t\\u{3000}]*席|"
      "参[ \\t\\u{3000}]*加|主[ \\t\\u{3000}]*持|记[ \\t\\u{3000}]*录|参会人员|与会人员|出席人员|"
      "列席人员|缺席人员)[ \\t\\u{3000}]*[:：]([^\\n]*)");
  static const std::string name_pattern = "(?:^|[ \\t\\u{3000}、，,）)])(" +
                                          std::string(surname_pattern()) +
                                          "\\p{Han}{1,2})(?:[（(]|[ \\t\\u{3000}、，,]|$)";
  const Regex& name_re = rules_regex(name_cell, name_pattern);
  line_re.for_each(view.text, [&](const Match& m) {
    std::size_t g_byte = m.groups[1].start;
    std::string_view g = m.str(view.text, 1);
    // A line ending in CR LF: the CR is no part of the last name's line.
    if (g.ends_with('\r')) g.remove_suffix(1);
    push_attendance_names(view, g_byte, g, name_re, out);
  });
}

}  // namespace ostrel
