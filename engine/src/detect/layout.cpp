#include "detect/layout.h"

#include "text/unicode.h"

namespace ostrel {

namespace {

using Chars = std::u32string_view;

bool is_cjk_or_digit(char32_t c) {
  return is_cjk(c) || is_ascii_digit(c);
}
bool is_cjk_or_alnum(char32_t c) {
  return is_cjk(c) || is_ascii_alnum(c);
}
bool is_item_mark(char32_t c) {
  return c == U')' || c == U'.' || c == U'、' || c == U'．' || c == U'）';
}

// Many CJK characters with single spaces between them: a title or name
// typed with spacing.
bool is_letter_spaced(Chars line) {
  std::size_t han = 0;
  std::size_t spaced = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!is_cjk(line[i])) continue;
    ++han;
    if (i + 2 < line.size() && line[i + 1] == U' ' && is_cjk(line[i + 2])) ++spaced;
  }
  return han > 3 && 2 * spaced >= han;
}

// Rule A: a number that continues on the next line.
bool number_continues(Chars line, Chars next) {
  char32_t last = line.back();
  if (!(is_ascii_digit(last) || last == U'-') || line.size() < 2) return false;
  std::size_t digits = 0;
  for (std::size_t i = line.size(); i > 0; --i) {
    char32_t c = line[i - 1];
    if (is_ascii_digit(c)) {
      ++digits;
    } else if (c != U'-' && c != U' ') {
      break;
    }
  }
  if (digits < 2 || next.empty() || !is_ascii_digit(next[0])) return false;
  // "1)" or "12." starts a numbered item, not the rest of the number.
  std::size_t lead = 0;
  while (lead < next.size() && is_ascii_digit(next[lead])) ++lead;
  bool item = lead <= 2 && lead < next.size() && is_item_mark(next[lead]);
  return !item;
}

// Columns and table rows keep their breaks: a TAB, or more than one single
// space between words.
bool looks_like_columns(Chars line) {
  std::size_t single_gaps = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == U'\t') return true;
    if (line[i] == U' ' && i > 0 && i + 1 < line.size() && !is_white_space(line[i - 1]) &&
        !is_white_space(line[i + 1])) {
      ++single_gaps;
    }
  }
  return single_gaps > 1;
}

bool is_numbered_item(Chars line) {
  std::size_t lead = 0;
  while (lead < line.size() && is_ascii_digit(line[lead])) ++lead;
  return lead > 0 && lead < line.size() && (line[lead] == U' ' || is_item_mark(line[lead]));
}

// "姓名：…": a short CJK label and a colon within the first 10 characters.
bool is_label_line(Chars line) {
  for (std::size_t i = 0; i < line.size() && i < 10; ++i) {
    if (line[i] == U':' || line[i] == U'：') return i > 0;
    if (!is_cjk(line[i])) return false;
  }
  return false;
}

// Rule B: a sentence wrapped in the middle.
bool sentence_continues(Chars line, bool letter_spaced, Chars next) {
  if (!is_cjk_or_alnum(line.back())) return false;
  if (next.empty() || !is_cjk_or_alnum(next[0])) return false;
  if (!letter_spaced && looks_like_columns(line)) return false;
  return !is_numbered_item(next) && !is_label_line(next);
}

bool newline_stays(Chars line, bool letter_spaced, Chars next) {
  if (line.empty() || is_white_space(line.back())) return true;
  return !number_continues(line, next) && !sentence_continues(line, letter_spaced, next);
}

void copy_line(Chars line, std::size_t offset, bool letter_spaced, NormalizedText& out,
               bool& changed) {
  if (!letter_spaced) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      append_utf8(out.text, line[i]);
      out.map.push_back(offset + i);
    }
    return;
  }
  // For each position, the nearest non-white-space character after it.
  std::vector<char32_t> next_solid(line.size() + 1, 0);
  for (std::size_t i = line.size(); i > 0; --i) {
    next_solid[i - 1] = is_white_space(line[i - 1]) ? next_solid[i] : line[i - 1];
  }
  char32_t prev_solid = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char32_t c = line[i];
    bool space = c == U' ' || c == U'\u3000';
    if (space && prev_solid && is_cjk_or_digit(prev_solid) && next_solid[i] &&
        is_cjk_or_digit(next_solid[i])) {
      changed = true;
      continue;
    }
    if (!is_white_space(c)) prev_solid = c;
    append_utf8(out.text, c);
    out.map.push_back(offset + i);
  }
}

}  // namespace

std::optional<NormalizedText> normalize_layout(Chars chars, bool layout) {
  NormalizedText out;
  out.text.reserve(chars.size());
  out.map.reserve(chars.size());
  bool changed = false;
  std::size_t start = 0;
  Chars line = chars.substr(0, chars.find(U'\n'));
  bool letter_spaced = is_letter_spaced(line);
  while (true) {
    copy_line(line, start, letter_spaced, out, changed);
    std::size_t newline = start + line.size();
    if (newline >= chars.size()) break;
    std::size_t next_start = newline + 1;
    std::size_t next_end = chars.find(U'\n', next_start);
    Chars next =
        chars.substr(next_start, next_end == Chars::npos ? Chars::npos : next_end - next_start);
    if (!layout || newline_stays(line, letter_spaced, next)) {
      out.text.push_back('\n');
      out.map.push_back(newline);
    } else {
      changed = true;
    }
    start = next_start;
    line = next;
    letter_spaced = is_letter_spaced(line);
  }
  if (!changed) return std::nullopt;
  return out;
}

bool has_blank_line_wrapping(Chars chars) {
  std::size_t pieces = 0;
  std::size_t open_ended = 0;
  std::size_t pos = 0;
  while (pos <= chars.size()) {
    std::size_t sep = chars.find(U"\n\n", pos);
    std::size_t end = sep == Chars::npos ? chars.size() : sep;
    Chars piece = chars.substr(pos, end - pos);
    while (!piece.empty() && is_white_space(piece.back())) piece.remove_suffix(1);
    if (!piece.empty()) {
      ++pieces;
      if (is_cjk(piece.back()) || is_ascii_alnum(piece.back())) ++open_ended;
    }
    if (sep == Chars::npos) break;
    pos = sep + 2;
  }
  return pieces >= 8 && 10 * open_ended >= 6 * pieces;
}

NormalizedText collapse_blank_lines(Chars chars) {
  NormalizedText out;
  out.text.reserve(chars.size());
  out.map.reserve(chars.size());
  std::size_t i = 0;
  while (i < chars.size()) {
    append_utf8(out.text, chars[i]);
    out.map.push_back(i);
    if (chars[i++] != U'\n') continue;
    std::size_t run_end = i;
    bool blank_line = false;
    while (run_end < chars.size() &&
           (chars[run_end] == U'\n' || chars[run_end] == U' ' || chars[run_end] == U'\u3000')) {
      blank_line |= chars[run_end] == U'\n';
      ++run_end;
    }
    if (blank_line) i = run_end;
  }
  return out;
}

std::optional<NormalizedText> repair_layout(Chars chars, bool layout) {
  if (!layout || !has_blank_line_wrapping(chars)) return normalize_layout(chars, layout);
  NormalizedText collapsed = collapse_blank_lines(chars);
  std::u32string collapsed_chars = chars_from_utf8(collapsed.text);
  std::optional<NormalizedText> joined = normalize_layout(collapsed_chars, true);
  if (!joined) return collapsed;
  for (std::size_t& pos : joined->map) pos = collapsed.map[pos];
  return joined;
}

}  // namespace ostrel
