#include "pdf/reflow.h"

#include <algorithm>

#include "pattern/layout_patterns.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

constexpr bool is_reflow_han(char32_t c) {
  return c >= 0x4E00 && c <= 0x9FFF;
}

constexpr bool is_wide(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xFF00 && c <= 0xFFEF);
}

std::size_t display_width(std::u32string_view line) {
  std::size_t width = 0;
  for (char32_t c : line) width += is_wide(c) ? 2 : 1;
  return width;
}

constexpr bool ends_sentence(char32_t c) {
  return c == U'。' || c == U'！' || c == U'？' || c == U'；' || c == U'：' || c == U'…' ||
         c == U'!' || c == U'?' || c == U';' || c == U':';
}

std::u32string_view trim_end_white(std::u32string_view s) {
  while (!s.empty() && is_white_space(s.back())) s.remove_suffix(1);
  return s;
}

std::u32string_view trim_white(std::u32string_view s) {
  s = trim_end_white(s);
  while (!s.empty() && is_white_space(s.front())) s.remove_prefix(1);
  return s;
}

// What the join rules ask of one line, worked out once per line.
struct LineFacts {
  std::size_t width = 0;
  char32_t first = 0;
  char32_t last = U'。';  // an empty line counts as ending a sentence
  bool empty = true;
  bool field_label = false;
  bool list_start = false;
  bool tabular = false;
};

LineFacts facts_of(std::u32string_view line) {
  LineFacts f;
  const std::string utf8 = utf8_from_chars(line);
  f.width = display_width(line);
  f.empty = line.empty();
  if (!line.empty()) {
    f.first = line.front();
    f.last = line.back();
  }
  f.field_label = field_label_regex().is_match(utf8);
  f.list_start = list_item_start_regex().is_match(utf8);
  f.tabular = looks_tabular(line);
  return f;
}

LineJoin decide(const LineFacts& cur, const LineFacts& next, std::size_t full) {
  if (cur.field_label) return LineJoin::Break;
  const bool is_short = cur.width * 100 < full * 85;
  if (ends_sentence(cur.last) || next.list_start || cur.tabular || next.tabular || is_short) {
    return LineJoin::Break;
  }
  if (next.field_label) return LineJoin::Break;
  if (is_ascii_alnum(cur.last) && !next.empty && is_ascii_alnum(next.first)) {
    return LineJoin::Space;
  }
  return LineJoin::Direct;
}

// The lines of `text` split at U+000A, each character with its index.
std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines(1);
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t index = 0;
  for (std::size_t at = 0; at < text.size(); ++index) {
    const char32_t c = decode_utf8(text, at);
    if (c == U'\n') {
      lines.emplace_back();
    } else {
      lines.back().emplace_back(c, index);
    }
  }
  return lines;
}

// Boxed road: the kept characters of a line with their source indexes.
std::optional<Line> clean_boxed_line(const Line& raw) {
  std::u32string s;
  push_chars_to_string(raw, s);
  const std::u32string collapsed = collapse_letter_spacing(trim_end_white(s));
  const std::u32string_view kept = trim_white(collapsed);
  if (kept.empty()) return std::nullopt;
  if (page_number_line_regex().is_match(utf8_from_chars(s))) return std::nullopt;
  // Cleaning only removes characters, so the kept ones are a subsequence of
  // the raw line and can be matched back to it in one pass.
  Line out;
  out.reserve(kept.size());
  std::size_t want = 0;
  for (const LineChar& rc : raw) {
    if (want < kept.size() && rc.first == kept[want]) {
      out.push_back(rc);
      ++want;
    }
  }
  return out;
}

template <typename Append>
void join_lines(std::size_t count, const std::vector<LineJoin>& joins, Append&& append) {
  for (std::size_t i = 0; i < count; ++i) {
    append(i);
    const LineJoin join = i + 1 < count ? joins[i] : LineJoin::Break;
    if (join == LineJoin::Space) append.inserted(U' ');
    if (join == LineJoin::Break) append.inserted(U'\n');
  }
}

}  // namespace

std::u32string collapse_letter_spacing(std::u32string_view line) {
  std::size_t han = 0, gaps = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!is_reflow_han(line[i])) continue;
    ++han;
    if (i + 2 < line.size() && line[i + 1] == U' ' && is_reflow_han(line[i + 2])) ++gaps;
  }
  if (han <= 3 || 2 * gaps < han) return std::u32string(line);

  std::u32string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] != U' ') {
      out.push_back(line[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && line[end] == U' ') ++end;
    const std::size_t run = end - i;
    if (!out.empty() && end < line.size()) {
      const char32_t prev = out.back(), next = line[end];
      if (run >= 2 || (is_ascii_alpha(prev) && is_ascii_alpha(next))) out.push_back(U' ');
    }
    i = end;
  }
  return out;
}

bool looks_tabular(std::u32string_view line) {
  if (line.find(U"  ") != std::u32string_view::npos || line.find(U'\t') != line.npos) return true;
  std::size_t pieces = 0;
  bool han_gap = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == U' ') {
      if (i > start) ++pieces;
      start = i + 1;
    }
    if (i + 2 < line.size() && is_reflow_han(line[i]) && line[i + 1] == U' ' &&
        is_reflow_han(line[i + 2])) {
      han_gap = true;
    }
  }
  return pieces > 3 && han_gap;
}

LineJoin decide_line_joins(std::u32string_view cur, std::u32string_view next,
                           std::size_t full_width) {
  return decide(facts_of(cur), facts_of(next), full_width);
}

std::vector<LineJoin> plan_line_joins(const std::vector<std::u32string>& lines) {
  if (lines.empty()) return {};
  std::vector<LineFacts> facts;
  facts.reserve(lines.size());
  std::vector<std::size_t> widths;
  widths.reserve(lines.size());
  for (const auto& line : lines) {
    facts.push_back(facts_of(line));
    widths.push_back(facts.back().width);
  }
  const std::size_t n = lines.size();
  const std::size_t k = std::min(8 * n / 10, n - 1);
  std::nth_element(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(k), widths.end());
  const std::size_t full = std::max<std::size_t>(widths[k], 10);
  std::vector<LineJoin> joins;
  joins.reserve(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) joins.push_back(decide(facts[i], facts[i + 1], full));
  return joins;
}

void push_chars_to_string(const Line& line, std::u32string& out) {
  for (const LineChar& c : line) out.push_back(c.first);
}

std::vector<std::u32string> collect_line_strings(const std::vector<Line>& lines) {
  std::vector<std::u32string> out(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) push_chars_to_string(lines[i], out[i]);
  return out;
}

ReflowResult reflow_pdf_text(std::string_view text) {
  std::vector<Line> kept;
  for (const Line& raw : split_lines(text)) {
    if (auto line = clean_boxed_line(raw)) kept.push_back(std::move(*line));
  }
  const std::vector<LineJoin> joins = plan_line_joins(collect_line_strings(kept));

  ReflowResult out;
  out.text.reserve(text.size() + kept.size());
  out.index_map.reserve(text.size());
  struct Append {
    const std::vector<Line>& lines;
    ReflowResult& out;
    void operator()(std::size_t i) const {
      for (const LineChar& c : lines[i]) {
        append_utf8(out.text, c.first);
        out.index_map.push_back(c.second);
      }
    }
    void inserted(char32_t c) const {
      append_utf8(out.text, c);
      out.index_map.push_back(kInsertedChar);
    }
  };
  join_lines(kept.size(), joins, Append{kept, out});
  return out;
}

std::optional<std::u32string> clean_reflow_line(std::u32string_view line) {
  std::u32string collapsed = collapse_letter_spacing(trim_end_white(line));
  if (trim_white(collapsed).empty()) return std::nullopt;
  if (page_number_line_regex_2().is_match(utf8_from_chars(collapsed))) return std::nullopt;
  return collapsed;
}

std::string reflow_plain_text(std::string_view text) {
  std::vector<std::u32string> kept;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    if (!last && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (auto line = clean_reflow_line(chars_from_utf8(raw))) kept.push_back(std::move(*line));
    if (last) break;
    start = end + 1;
  }
  const std::vector<LineJoin> joins = plan_line_joins(kept);

  std::string out;
  struct Append {
    const std::vector<std::u32string>& lines;
    std::string& out;
    void operator()(std::size_t i) const { out += utf8_from_chars(lines[i]); }
    void inserted(char32_t c) const { append_utf8(out, c); }
  };
  join_lines(kept.size(), joins, Append{kept, out});
  return out;
}

PdfText build_pdf_document(const PdfText& pdf) {
  ReflowResult reflowed = reflow_pdf_text(pdf.text);
  PdfText out;
  out.text = std::move(reflowed.text);
  out.chars.reserve(reflowed.index_map.size());
  for (std::size_t source : reflowed.index_map) {
    out.chars.push_back(source < pdf.chars.size() ? pdf.chars[source] : CharBox{});
  }
  out.pages = pdf.pages;
  return out;
}

}  // namespace ostrel
