/*
 * Trims a UTF-8 view from either end, by a character set or by a predicate, and returns a narrower
 * view of the same bytes. The named trims, the plain-number test, the prefix takers and the
 * bar-list and line splitters are all built on these. The start trims decode forward with
 * decode_utf8 until a character fails. The end trims step back to the lead byte of the last
 * character, decode it, and drop it while it matches.
 */
#include "text/text_helpers.h"

#include "text/unicode.h"

namespace ostrel {

namespace {

// Start offset of the last character of a non-empty valid UTF-8 text.
std::size_t last_char_start(std::string_view s) {
  // Steps back over continuation bytes (10xxxxxx) to the lead byte; a text made only of
  // continuation bytes yields 0.
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// The trailing space belongs to the set, so trim_quotes also drops spaces between a quote and the
// text, as in “ 张三 ” to 张三.
constexpr std::u32string_view kQuotes = U"\u201C\u201D\"\u300C\u300D\u300E\u300F'\u2018\u2019 ";
// Only one to ten: trim_trailing_numerals("第三十") drops 十, then 三, and stops at 第.
constexpr std::u32string_view kNumerals1to10 = U"一二三四五六七八九十";
constexpr std::u32string_view kFunctionWords = U"经有接系因由在向对给被让将与和及把从据如若";
constexpr std::u32string_view kOrdinals = U"第一二三四五六七八九十百零";
constexpr std::u32string_view kCounts = U"一二三四五六七八九十几多数两各0123456789";
constexpr std::u32string_view kMoneyWords = U"¥￥$退款赔付";
constexpr std::u32string_view kNumeralSet =
    U"零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟萬";
constexpr std::u32string_view kSeparators = U"、，,。；;：:\n（(）)";

}  // namespace

std::string_view trim_start_if(std::string_view s, bool (*pred)(char32_t)) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Decodes into a copy of the offset, so a character that fails leaves i at its start and is
    // kept.
    std::size_t next = i;
    char32_t c = decode_utf8(s, next);
    if (!pred(c)) break;
    i = next;
  }
  return s.substr(i);
}

std::string_view trim_end_if(std::string_view s, bool (*pred)(char32_t)) {
  while (!s.empty()) {
    // Each round removes one whole character from the end; the loop stops at the first character
    // that fails, or when nothing is left.
    std::size_t start = last_char_start(s);
    std::size_t i = start;
    char32_t c = decode_utf8(s, i);
    if (!pred(c)) break;
    s = s.substr(0, start);
  }
  return s;
}

std::string_view trim_start_set(std::string_view s, std::u32string_view set) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = i;
    char32_t c = decode_utf8(s, next);
    if (!in_char_set(set, c)) break;
    i = next;
  }
  return s.substr(i);
}

std::string_view trim_end_set(std::string_view s, std::u32string_view set) {
  while (!s.empty()) {
    std::size_t start = last_char_start(s);
    std::size_t i = start;
    char32_t c = decode_utf8(s, i);
    if (!in_char_set(set, c)) break;
    s = s.substr(0, start);
  }
  return s;
}

// A named function, so the whitespace trims can pass it as a plain function pointer.
static bool white(char32_t c) {
  return is_white_space(c);
}

std::string_view trim_whitespace(std::string_view s) {
  return trim_end_if(trim_start_if(s, white), white);
}
std::string_view trim_start_whitespace(std::string_view s) {
  return trim_start_if(s, white);
}
std::string_view trim_end_whitespace(std::string_view s) {
  return trim_end_if(s, white);
}

std::string_view trim_char(std::string_view s, char32_t c) {
  // A one-character set that views c itself; that is enough because the trims return views of s,
  // never of the set.
  std::u32string_view set(&c, 1);
  return trim_end_set(trim_start_set(s, set), set);
}

std::string_view trim_quotes(std::string_view s) {
  return trim_end_set(trim_start_set(s, kQuotes), kQuotes);
}

std::string_view trim_trailing_numerals(std::string_view s) {
  return trim_end_set(s, kNumerals1to10);
}

std::string_view trim_trailing_space_commas(std::string_view s) {
  // The lambda captures nothing, so it converts to the function pointer that trim_end_if takes.
  return trim_end_if(s, [](char32_t c) { return is_white_space(c) || c == U'，' || c == U','; });
}

std::string_view trim_leading_function_words(std::string_view s) {
  return trim_start_set(s, kFunctionWords);
}
std::string_view trim_leading_ordinals(std::string_view s) {
  return trim_start_set(s, kOrdinals);
}
std::string_view trim_leading_counts(std::string_view s) {
  return trim_start_set(s, kCounts);
}
std::string_view trim_leading_money_words(std::string_view s) {
  return trim_start_set(s, kMoneyWords);
}

bool is_plain_number(std::string_view s) {
  s = trim_whitespace(s);
  // Any run of -, ¥ and ￥ goes, in any order, so "￥-0" reduces to "0"; a text of signs alone ends
  // up empty and fails.
  s = trim_start_set(s, U"-¥￥");
  if (s.empty()) return false;
  bool digit = false;
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = decode_utf8(s, i);
    // Digits, dots and both commas may come in any order and count ("1.2.3" passes), but at least
    // one ASCII digit is needed, so "，" fails.
    if (is_ascii_digit(c)) {
      digit = true;
    } else if (c != U'.' && c != U',' && c != U'，') {
      return false;
    }
  }
  return digit;
}

// Appends to out without clearing it first.
void take_numeral_prefix(std::u32string_view chars, std::string& out) {
  for (char32_t c : chars) {
    if (!in_char_set(kNumeralSet, c)) break;
    append_utf8(out, c);
  }
}

std::string take_numeral_prefix(std::u32string_view chars) {
  std::string out;
  take_numeral_prefix(chars, out);
  return out;
}

void take_punct_prefix(std::u32string_view chars, std::string& out) {
  for (char32_t c : chars) {
    if (in_char_set(kSeparators, c)) break;
    append_utf8(out, c);
  }
}

std::vector<std::string_view> split_bar_list(std::string_view list) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  // The <= gives an empty list one empty word, and "a|" the words "a" and ""; after the last word
  // pos passes the size and the loop ends.
  while (pos <= list.size()) {
    std::size_t bar = list.find('|', pos);
    if (bar == std::string_view::npos) bar = list.size();
    out.push_back(list.substr(pos, bar - pos));
    pos = bar + 1;
  }
  return out;
}

std::vector<std::string_view> list_lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A final LF leaves text empty, so it begins no empty line; empty lines between two LFs are
    // kept.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only one CR before the cut is removed; lines starting with '#' are left out.
    if (!line.starts_with('#')) out.push_back(line);
  }
  return out;
}

bool starts_with_any(std::string_view s, std::string_view bar_list) {
  std::size_t pos = 0;
  while (pos <= bar_list.size()) {
    std::size_t bar = bar_list.find('|', pos);
    if (bar == std::string_view::npos) bar = bar_list.size();
    std::string_view word = bar_list.substr(pos, bar - pos);
    // Empty words, from "||" or an empty list, never match.
    if (!word.empty() && s.starts_with(word)) return true;
    pos = bar + 1;
  }
  return false;
}

}  // namespace ostrel
