/*
 * Shared helpers for the recognisers. There is a byte-level check for whether a word occurs in
 * UTF-8 text, which can be pre-filtered by the start index. Surname and stop-word lists are turned
 * once into cached patterns, character sets and pair sets. A window of nearby non-space characters
 * before a position is used for context words. A chain of filters decides whether a span is pushed
 * as a Person candidate.
 */
#include "rules/rule_context.h"

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "rules/start_index.h"
#include "rules/word_lists.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// Whether `word` occurs in `text`. The bytes a Chinese text is full of
// (the lead bytes E4 to E9) would stop a search for the first byte at
// every few characters, so the search looks for the last byte of the
// word's first character, which is spread over 64 values, and compares the
// word around each.
bool text_has(std::string_view text, std::string_view word) {
  // An empty word counts as found in any text.
  if (word.empty()) return true;
  // key is the offset of the last byte of the word's first character: 0 for an ASCII first byte,
  // and 2 for a three-byte Han character. It is clamped so it stays inside a truncated word.
  const std::size_t key = static_cast<unsigned char>(word[0]) >= 0xC0
                              ? std::min(utf8_char_len_at(word, 0), word.size()) - 1
                              : 0;
  const char* data = text.data();
  std::size_t from = key;
  while (from < text.size()) {
    const void* hit = memchr(data + from, word[key], text.size() - from);
    if (!hit) return false;
    // The match would begin key bytes before the hit. The search starts at key, so this never goes
    // below 0.
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - data) - key;
    if (at + word.size() <= text.size() && memcmp(data + at, word.data(), word.size()) == 0)
      return true;
    // The next search resumes one byte past this hit.
    from = at + key + 1;
  }
  return false;
}

}  // namespace

bool text_has_any(const StartIndex& starts, std::string_view text,
                  std::initializer_list<std::string_view> words) {
  // When the index covers this text, a word it says cannot be present is skipped without scanning.
  const bool answers = starts.answers_for(text);
  for (std::string_view w : words)
    if ((!answers || starts.may_hold(w)) && text_has(text, w)) return true;
  return false;
}

namespace {

// "(?:A|B|…)" for a "|"-list, with the trailing run of one-character
// entries folded into one class. Entries before that run keep their place,
// so leftmost-first preference is unchanged: the folded characters are all
// distinct, and at most one of them can match at a position.
std::string alternation_pattern(std::string_view list) {
  std::vector<std::string_view> words = split_bar_list(list);
  // first_single ends as the index of the trailing run of one-character entries. For "张|欧阳|王|李" it
  // is 2, giving "(?:张|欧阳|[王李])". 张 stays an alternative because it is not in the trailing run.
  std::size_t first_single = words.size();
  while (first_single > 0 && count_chars(words[first_single - 1]) == 1) --first_single;
  std::string out = "(?:";
  bool any = false;
  for (std::size_t i = 0; i < first_single; ++i) {
    if (any) out += '|';
    out += words[i];
    any = true;
  }
  if (first_single < words.size()) {
    if (any) out += '|';
    out += '[';
    for (std::size_t i = first_single; i < words.size(); ++i) out += words[i];
    out += ']';
  }
  out += ')';
  return out;
}

uint64_t pair_key(char32_t a, char32_t b) {
  return (static_cast<uint64_t>(a) << 32) | b;
}

const std::unordered_set<uint64_t>& person_stop_pairs() {
  static const std::unordered_set<uint64_t> pairs = [] {
    std::unordered_set<uint64_t> s;
    for (std::string_view w : split_bar_list(PERSON_STOP_WORDS)) {
      std::u32string c = chars_from_utf8(w);
      // Only two-character stop words are kept, because starts_with_person_stop_word compares
      // exactly the first two characters.
      if (c.size() == 2) s.insert(pair_key(c[0], c[1]));
    }
    return s;
  }();
  return pairs;
}

const std::u32string& single_surnames() {
  static const std::u32string set = [] {
    std::u32string s;
    for (std::string_view w : split_bar_list(SURNAMES)) {
      std::u32string c = chars_from_utf8(w);
      if (c.size() == 1) s += c[0];
    }
    return s;
  }();
  return set;
}

}  // namespace

const StartChars& surname_start_chars() {
  static const StartChars starts = [] {
    std::u32string firsts;
    for (std::string_view w : split_bar_list(SURNAMES)) {
      std::size_t i = 0;
      // Only the first character of each surname is taken, so two-character surnames contribute
      // their first character.
      firsts += decode_utf8(w, i);
    }
    return StartChars(firsts);
  }();
  return starts;
}

std::string anchored_pattern(std::string_view pattern) {
  return single_attempt_pattern(pattern);
}

bool is_ascii_digit_at(const TextView& view, std::size_t pos) {
  return pos < view.size() && is_ascii_digit(view.chars[pos]);
}

bool is_ascii_alnum_at(const TextView& view, std::size_t pos) {
  return pos < view.size() && is_ascii_alnum(view.chars[pos]);
}

bool is_ascii_digit_before(const TextView& view, std::size_t pos) {
  return pos > 0 && is_ascii_digit_at(view, pos - 1);
}

bool is_ascii_alnum_before(const TextView& view, std::size_t pos) {
  return pos > 0 && is_ascii_alnum_at(view, pos - 1);
}

ContextWindow::ContextWindow(std::u32string_view chars, std::size_t pos) {
  // The characters are stored from the end of kept_ backwards, so kept_[kKeep - size_, kKeep)
  // reads in text order. The look-back covers at most kReach characters and keeps at most kKeep of
  // them. Because spaces are skipped, a context word split by spaces still matches.
  pos = std::min(pos, chars.size());
  const std::size_t from = pos > kReach ? pos - kReach : 0;
  // Walk back from pos, keeping the last kKeep non-space characters.
  for (std::size_t i = pos; i > from && size_ < kKeep; --i) {
    if (!is_white_space(chars[i - 1])) kept_[kKeep - 1 - size_++] = chars[i - 1];
  }
}

bool ContextWindow::contains_any(ContextWords words) const {
  const std::u32string_view window(kept_ + (kKeep - size_), size_);
  for (std::u32string_view w : words) {
    // An empty word, or one longer than the window, can never match and is skipped.
    if (w.empty() || w.size() > window.size()) continue;
    for (std::size_t i = 0; i + w.size() <= window.size(); ++i) {
      if (window[i] == w[0] && window.substr(i, w.size()) == w) return true;
    }
  }
  return false;
}

bool has_context_before(std::u32string_view chars, std::size_t pos, ContextWords words) {
  return ContextWindow(chars, pos).contains_any(words);
}

bool has_context_before(std::u32string_view chars, std::size_t pos,
                        std::initializer_list<std::u32string_view> words) {
  return has_context_before(chars, pos, ContextWords(words.begin(), words.size()));
}

bool is_single_surname(char32_t ch) {
  return in_char_set(single_surnames(), ch);
}

std::string_view build_surname_list() {
  static const std::string list = [] {
    std::string out;
    for (std::string_view w : split_bar_list(SURNAMES)) {
      std::u32string c = chars_from_utf8(w);
      // Single-character surnames listed in AMBIGUOUS_SURNAME_CHARS are dropped. Surnames of two
      // or more characters are always kept.
      if (c.size() == 1 && in_char_set(AMBIGUOUS_SURNAME_CHARS, c[0])) continue;
      if (!out.empty()) out += '|';
      out += w;
    }
    return out;
  }();
  return list;
}

std::string_view surname_pattern() {
  static const std::string pattern = alternation_pattern(SURNAMES);
  return pattern;
}

std::string_view filtered_surname_pattern() {
  static const std::string pattern = alternation_pattern(build_surname_list());
  return pattern;
}

std::string_view common_surname_pattern() {
  static const std::string pattern = alternation_pattern(COMMON_SURNAMES);
  return pattern;
}

bool starts_with_person_stop_word(std::string_view text) {
  std::size_t i = 0;
  if (text.empty()) return false;
  char32_t a = decode_utf8(text, i);
  // A one-character text cannot hold a two-character stop word.
  if (i >= text.size()) return false;
  char32_t b = decode_utf8(text, i);
  return person_stop_pairs().contains(pair_key(a, b));
}

bool ends_in_common_word(const TextView& view, std::size_t pos) {
  // pos is a span's start. The test is whether the character before it and the character at it
  // form a common word, so pos 0 has nothing before it.
  if (pos == 0 || pos >= view.size()) return false;
  char32_t c = view.chars[pos];
  char32_t before = view.chars[pos - 1];
  for (const CommonWordPair& pair : COMMON_WORD_PAIRS) {
    // Only the first pair whose last character equals c decides the result. If its firsts do not
    // hold the preceding character, the answer is true only for a digit followed by 周.
    if (pair.last != c) continue;
    if (in_char_set(pair.firsts, before)) return true;
    return c == U'周' && is_ascii_digit(before);
  }
  return false;
}

std::vector<std::string_view> split_name_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t piece_start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = i;
    char32_t c = decode_utf8(text, i);
    // Each separator dot closes a part. Adjacent dots, or a dot at either end, give empty parts. A
    // text with no dot gives one part, the whole text.
    if (in_char_set(NAME_SEPARATOR_DOTS, c)) {
      parts.push_back(text.substr(piece_start, at - piece_start));
      piece_start = i;
    }
  }
  parts.push_back(text.substr(piece_start));
  return parts;
}

void push_person_candidate(const TextView& view, Candidates& out, std::size_t start,
                           std::size_t end) {
  // Empty, reversed or out-of-range spans are ignored.
  if (start >= end || end > view.size()) return;
  if (starts_with_person_stop_word(view.slice(start, end))) return;
  if (ends_in_common_word(view, start)) return;
  // A span is rejected when it starts with an ambiguous surname character followed by one of
  // NAME_SECOND_CHAR_STOPS. The length check ensures start + 1 lies inside the span.
  if (end - start >= 2 && in_char_set(AMBIGUOUS_SURNAME_CHARS, view.chars[start]) &&
      in_char_set(NAME_SECOND_CHAR_STOPS, view.chars[start + 1])) {
    return;
  }
  push_rule_span(out, start, end, Kind::Person);
}

}  // namespace ostrel
