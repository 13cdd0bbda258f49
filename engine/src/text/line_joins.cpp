#include "text/line_joins.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "text/check_digits.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

using Chars = std::u32string_view;

// A whole identifier written as digits: a mobile number, a resident
// identity number with its check character, or a card number.
bool is_checked_digit_run(std::string_view d) {
  const std::size_t n = d.size();
  if (n == 0) return false;
  if (n == 11 && d[0] == '1' && d[1] >= '3' && d[1] <= '9' &&
      std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return true;
  if (n == 18 && check_resident_id(d)) return true;
  // Cards as the digit-run rules take them: the Luhn test, or the UnionPay
  // prefix.
  return n >= 15 && n <= 19 && d.find('X') == std::string_view::npos &&
         (luhn_valid(d) || d.starts_with("62"));
}

// Whether `next` begins with a date (2021年, 2021-08, 3月, 28日, 08/28):
// the digits there are no part of a number on the line before.
bool starts_date(Chars next) {
  std::size_t lead = 0;
  while (lead < next.size() && is_ascii_digit(next[lead])) ++lead;
  if (lead == 0 || lead >= next.size()) return false;
  const char32_t c = next[lead];
  if (lead <= 2) {
    if (c == U'月' || c == U'日' || c == U'号') return true;
  } else if (lead != 4 || !(next[0] == U'1' || next[0] == U'2') ||
             !(next[1] == U'9' || next[1] == U'0')) {
    return false;
  }
  if (c == U'年') return lead == 4;
  if (c != U'-' && c != U'/' && c != U'.') return false;
  // A month or a day of one or two digits follows.
  std::size_t more = lead + 1;
  while (more < next.size() && is_ascii_digit(next[more])) ++more;
  return more - lead - 1 >= 1 && more - lead - 1 <= 2;
}

bool is_address_char(char32_t c) {
  return is_ascii_alnum(c) ||
         std::u32string_view(U"._%+-@:/?=&#~").find(c) != std::u32string_view::npos;
}

// The end of the e-mail address whose "@" is at `at` in `s`, or 0 when the
// text around it is none; `begin` is set to its start.
std::size_t mail_end(std::string_view s, std::size_t at, std::size_t& begin) {
  begin = at;
  while (begin > 0 && is_mail_local_byte(s[begin - 1])) --begin;
  if (begin == at) return 0;
  std::size_t end = at + 1;
  while (end < s.size() &&
         (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '.' || s[end] == '-'))
    ++end;
  while (end > at + 1 && (s[end - 1] == '.' || s[end - 1] == '-')) --end;
  const std::string_view domain = s.substr(at + 1, end - at - 1);
  const std::size_t dot = domain.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || domain.size() - dot - 1 < 2) return 0;
  for (char c : domain.substr(dot + 1))
    if (!std::isalpha(static_cast<unsigned char>(c))) return 0;
  return end;
}

// Whether `next` begins with a word that opens a sentence: a capital and
// more letters up to a space, a punctuation mark or the line's end ("Now
// zhspacing is", "TURKEY,"). Host names and paths are written in small
// letters; a line that begins so starts the next sentence, not the rest of
// an address.
bool starts_sentence_word(Chars next) {
  if (next.empty() || !is_ascii_upper(next[0])) return false;
  std::size_t end = 1;
  while (end < next.size() && is_ascii_alpha(next[end])) ++end;
  if (end < 2) return false;
  // A word joined to the next by a hyphen (Upstream-Name:) opens a field.
  if (end + 1 < next.size() && next[end] == U'-' && is_ascii_upper(next[end + 1])) return true;
  return end == next.size() || next[end] == U' ' || next[end] == U',' || next[end] == U';' ||
         next[end] == U':' || next[end] == U'!' || next[end] == U'?';
}

// Whether the start of `next` reads as text after an address that ended
// with the line: a date (2020年3月), a heading or an item, a number run
// into a Chinese word, a capitalised word after a full stop, or a word that
// opens a sentence.
bool next_line_is_new_text(std::string_view tail, Chars next) {
  if (starts_date(next)) return true;
  // A heading or an item mark of a plain-text document (## 1.12.0, - item).
  std::size_t marks = 0;
  while (marks < next.size() && next[marks] == next[0] &&
         std::u32string_view(U"#*->").find(next[0]) != std::u32string_view::npos)
    ++marks;
  if (marks > 0 && marks < next.size() && next[marks] == U' ') return true;
  if (tail.ends_with('.') && is_ascii_upper(next[0])) return true;
  if (starts_sentence_word(next)) return true;
  std::size_t digits = 0;
  while (digits < next.size() && is_ascii_digit(next[digits])) ++digits;
  return digits > 0 && digits < next.size() && is_cjk(next[digits]);
}

// Whether the digit groups of a line's end, `groups` (last group first),
// are a whole phone number on their own: a mobile number, or a landline
// with its area code written in groups (010 6278 5001). The line ends
// where the number does; digits on the next line are another number.
bool is_whole_phone(const std::vector<std::string>& groups) {
  std::string d;
  for (const std::string& g : groups) d.insert(0, g);
  if (d.size() == 11 && d[0] == '1' && d[1] >= '3' && d[1] <= '9') return true;
  return groups.size() >= 2 && d.size() >= 10 && d.size() <= 12 && d[0] == '0' && d[1] != '0';
}

}  // namespace

bool is_item_mark(char32_t c) {
  return c == U')' || c == U'.' || c == U'、' || c == U'．' || c == U'）';
}

bool is_label_line(Chars line) {
  for (std::size_t i = 0; i < line.size() && i < 10; ++i) {
    if (line[i] == U':' || line[i] == U'：') return i > 0;
    if (!is_cjk(line[i])) return false;
  }
  return false;
}

bool number_continues(Chars line, Chars next, bool same_cell) {
  char32_t last = line.back();
  if (!(is_ascii_digit(last) || last == U'-') || line.size() < 2) return false;
  if (next.empty() || !is_ascii_digit(next[0])) return false;
  // "1)", "12." or "3 " starts a numbered item, not the rest of the number.
  std::size_t lead = 0;
  while (lead < next.size() && is_ascii_digit(next[lead])) ++lead;
  if (lead <= 2 && lead < next.size() && (is_item_mark(next[lead]) || next[lead] == U' '))
    return false;
  if (starts_date(next) || is_label_line(next)) return false;
  // The digits before the break, in the groups spaces and dashes make
  // ("6222 0212" is one card, "15096867853 320102197512" a phone beside the
  // start of an identity number in the next cell).
  std::vector<std::string> tail_groups(1);
  for (std::size_t i = line.size(); i > 0; --i) {
    char32_t c = line[i - 1];
    if (is_ascii_digit(c)) {
      tail_groups.back().insert(tail_groups.back().begin(), static_cast<char>(c));
    } else if (c == U'-' || c == U' ') {
      if (!tail_groups.back().empty()) tail_groups.emplace_back();
    } else {
      break;
    }
  }
  if (tail_groups.back().empty()) tail_groups.pop_back();
  if (!same_cell && is_whole_phone(tail_groups)) return false;
  std::vector<std::string> head_groups(1);
  std::size_t i = 0;
  for (; i < next.size() && (is_ascii_digit(next[i]) || next[i] == U'-' || next[i] == U' '); ++i) {
    if (is_ascii_digit(next[i])) {
      head_groups.back().push_back(static_cast<char>(next[i]));
    } else if (!head_groups.back().empty()) {
      head_groups.emplace_back();
    }
  }
  if (head_groups.back().empty()) head_groups.pop_back();
  // The check character of an identity number.
  if (i < next.size() && (next[i] == U'X' || next[i] == U'x') &&
      (i + 1 == next.size() || !is_ascii_alnum(next[i + 1]))) {
    if (head_groups.empty()) head_groups.emplace_back();
    head_groups.back().push_back('X');
  }
  // Any last groups of the line with any first groups of the next that
  // make one checked identifier neither part is alone.
  // In one table cell the number's first line may pass a check alone (a
  // 16-digit card whose last digits wrap): the cell says the digits below
  // belong to it.
  std::string tail;
  for (const std::string& t : tail_groups) {
    tail.insert(0, t);
    if (tail.size() < 2 || (!same_cell && is_checked_digit_run(tail))) continue;
    std::string head;
    for (const std::string& h : head_groups) {
      head += h;
      if (is_checked_digit_run(head)) break;
      if (is_checked_digit_run(tail + head)) return true;
    }
  }
  return false;
}

bool address_continues(Chars line, Chars next, bool same_cell) {
  if (line.empty() || next.empty() || !is_address_char(line.back()) || !is_address_char(next[0]))
    return false;
  std::size_t from = line.size();
  while (from > 0 && is_address_char(line[from - 1])) --from;
  std::size_t to = 0;
  while (to < next.size() && is_address_char(next[to])) ++to;
  const std::string tail = utf8_from_chars(line.substr(from));
  const std::string joined = tail + utf8_from_chars(next.substr(0, to));
  const std::size_t at = joined.rfind('@');
  if (at != std::string::npos) {
    std::size_t begin = 0;
    std::size_t alone_begin = 0;
    const std::size_t end = mail_end(joined, at, begin);
    const bool whole_before = at < tail.size() && mail_end(tail, at, alone_begin) == tail.size();
    // A heading over the cell ("Email") is no part of an address that the
    // next line holds whole.
    const std::string rest = joined.substr(tail.size());
    const bool whole_after =
        at >= tail.size() && mail_end(rest, at - tail.size(), alone_begin) && alone_begin == 0;
    if (end <= tail.size() || begin >= tail.size() || whole_after) return false;
    if (same_cell) return true;
    return !whole_before && !next_line_is_new_text(tail, next);
  }
  // A URL breaks at its punctuation: after "https:", a "/" or a ".", or
  // before a "/" or a "?".
  const std::string_view t = tail;
  const bool scheme = t == "http:" || t == "https:" || t == "ftp:" || t.starts_with("http://") ||
                      t.starts_with("https://") || t.starts_with("ftp://");
  if (!scheme && !t.starts_with("www.")) return false;
  if (!same_cell && next_line_is_new_text(tail, next)) return false;
  // A word of one character (the "C" of "C TEX FAQ") or, after a full
  // stop, a number (a page or an item: "TeXProposal.⏎1") begins the next
  // line's text; a broken address goes on with more than that.
  if (!same_cell) {
    std::size_t digits = 0;
    while (digits < next.size() && is_ascii_digit(next[digits])) ++digits;
    const bool number_alone =
        t.back() == '.' && digits > 0 &&
        (digits == next.size() ||
         (!is_ascii_alnum(next[digits]) && next[digits] != U'/' && next[digits] != U'.'));
    const bool one_letter_word = to == 1 && (to == next.size() || is_white_space(next[to]));
    if (number_alone || one_letter_word) return false;
  }
  return std::string_view(":/.-_?=&#%~").find(t.back()) != std::string_view::npos ||
         std::u32string_view(U"/?.&=#").find(next[0]) != std::u32string_view::npos;
}

bool cell_line_continues(Chars line, Chars next) {
  if (line.empty() || next.empty()) return false;
  return number_continues(line, next, true) || address_continues(line, next, true);
}

}  // namespace ostrel
