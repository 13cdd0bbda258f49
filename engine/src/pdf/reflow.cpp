#include "pdf/reflow.h"

#include <algorithm>

#include "core/allocator_policy.h"
#include "pattern/layout_patterns.h"
#include "text/line_joins.h"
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
  bool column_gap = false;  // boxed road: a gap in the line that parts table cells
};

// `utf8` is the same line in UTF-8, for the patterns.
LineFacts facts_of(std::u32string_view line, std::string_view utf8) {
  LineFacts f;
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

LineFacts facts_of(std::u32string_view line) {
  return facts_of(line, utf8_from_chars(line));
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

// The joins after each line but the last; "full" is the 80th percentile of
// the widths, at least 10.
std::vector<LineJoin> plan_joins(const std::vector<LineFacts>& facts) {
  if (facts.empty()) return {};
  std::vector<std::size_t> widths;
  widths.reserve(facts.size());
  for (const LineFacts& f : facts) widths.push_back(f.width);
  const std::size_t n = facts.size();
  const std::size_t k = std::min(8 * n / 10, n - 1);
  std::nth_element(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(k), widths.end());
  const std::size_t full = std::max<std::size_t>(widths[k], 10);
  std::vector<LineJoin> joins;
  joins.reserve(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) joins.push_back(decide(facts[i], facts[i + 1], full));
  return joins;
}

std::size_t utf8_size(std::u32string_view s) {
  std::size_t n = 0;
  for (char32_t c : s) n += utf8_length(c);
  return n;
}

// Whether collapse_letter_spacing changes anything it is given: more than
// three Han characters, at least half of them followed by one space and Han.
bool letter_spaced(std::u32string_view line) {
  std::size_t han = 0, gaps = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!is_reflow_han(line[i])) continue;
    ++han;
    if (i + 2 < line.size() && line[i + 1] == U' ' && is_reflow_han(line[i + 2])) ++gaps;
  }
  return han > 3 && 2 * gaps >= han;
}

// The kept lines of the boxed road, without a container per line and
// without the whole text in UTF-32. Most lines keep a stretch of the source
// (trimming only cuts the ends), so a line is that stretch of characters
// and of UTF-8 bytes; a letter-spaced line, which loses characters inside,
// or any line of a text that is not valid UTF-8, is copied with its source
// indexes into a side pool. The join facts are taken line by line.
// Of two neighbouring boxed characters of a line with white space between
// them, the gap parts table cells when it is this many times the smaller
// of their heights (about the font size).
constexpr float kColumnGap = 0.6f;

// The gaps of a line that part table cells: white space between two boxed
// characters side by side on one page, as wide as kColumnGap says. The
// line's characters have the source indexes first, first + 1, ….
std::size_t column_gaps(std::u32string_view line, std::size_t first,
                        const std::vector<CharBox>& boxes) {
  std::size_t gaps = 0;
  const CharBox* before = nullptr;
  bool blank = false;
  for (std::size_t k = 0; k < line.size() && first + k < boxes.size(); ++k) {
    const CharBox& c = boxes[first + k];
    if (!c.has_box) {
      blank = blank || is_white_space(line[k]);
      continue;
    }
    if (before && blank && before->page == c.page &&
        std::min(before->y1, c.y1) > std::max(before->y0, c.y0)) {
      const float height = std::min(before->y1 - before->y0, c.y1 - c.y0);
      if (c.x0 - before->x1 >= kColumnGap * height) ++gaps;
    }
    before = &c;
    blank = false;
  }
  return gaps;
}

// Where a kept line stands on its page, from its boxed characters, and
// where its last piece (after its last white space) begins.
struct LineGeometry {
  bool boxed = false;
  uint64_t page = 0;
  float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  float right = 0;   // the right edge of its rightmost character
  float height = 0;  // of its tallest character, about the font size
  float tail_x0 = 0;
  std::size_t tail_start = 0;  // character of the line
  std::size_t head_end = 0;    // the first piece's end
};

// `source(j)` is the source index of character j of `line`.
template <typename Source>
LineGeometry geometry_of(std::u32string_view line, const std::vector<CharBox>& boxes,
                         Source&& source) {
  LineGeometry g;
  g.head_end = line.size();
  bool tail_open = true;
  for (std::size_t j = 0; j < line.size(); ++j) {
    if (is_white_space(line[j])) {
      tail_open = true;
      g.head_end = std::min(g.head_end, j);
      continue;
    }
    const std::size_t index = source(j);
    if (index >= boxes.size() || !boxes[index].has_box) continue;
    const CharBox& c = boxes[index];
    if (tail_open) {
      g.tail_x0 = c.x0;
      g.tail_start = j;
      tail_open = false;
    }
    if (!g.boxed) {
      g = LineGeometry{true, c.page, c.x0, c.x1, c.y0, c.y1, c.x1, 0, c.x0, j, g.head_end};
    } else if (c.page != g.page) {
      continue;
    }
    g.x1 = c.x1;
    g.right = std::max(g.right, c.x1);
    g.y0 = std::min(g.y0, c.y0);
    g.y1 = std::max(g.y1, c.y1);
    g.height = std::max(g.height, c.y1 - c.y0);
  }
  return g;
}

class BoxedLines {
 public:
  // With `boxes` (the source's, by source index) a line with two or more
  // column gaps counts as a table row.
  explicit BoxedLines(std::string_view text, const std::vector<CharBox>* boxes = nullptr)
      : text_(text), valid_(is_valid_utf8(text)), boxes_(boxes) {
    std::size_t index = 0;  // source index of the line's first character
    for (std::size_t byte = 0;;) {
      std::size_t end = text.find('\n', byte);
      const bool last = end == std::string_view::npos;
      if (last) end = text.size();
      line_.clear();
      for (std::size_t at = byte; at < end;) line_.push_back(decode_utf8(text, at));
      add_line(index, byte, end);
      if (last) break;
      index += line_.size() + 1;
      byte = end + 1;
    }
  }

  std::size_t count() const { return lines_.size(); }
  const std::vector<LineFacts>& facts() const { return facts_; }
  // Upper bounds of the reflowed text: characters and bytes.
  std::size_t chars_bound() const { return kept_chars_ + lines_.size(); }
  std::size_t bytes_bound() const { return kept_bytes_ + lines_.size(); }

  // Corrects the planned joins with where the lines stand on the page. A
  // line that continues a table cell's identifier on the line below joins
  // it directly. A line that stands beside, right of all of the line
  // before and level with its top, is the next cell of the same table row
  // and joins it with a space, so that the row reads as one line. A join
  // is never made to a line that stands above, or far left of where the
  // line began: such a line is the next row of a table, not the rest of a
  // wrapped sentence.
  void place_joins(std::vector<LineJoin>& joins) const {
    if (!boxes_ || geometry_.empty()) return;
    // The lines joined so far into one, as they stand together.
    LineGeometry row = geometry_[0];
    for (std::size_t i = 0; i + 1 < lines_.size() && i < joins.size(); ++i) {
      const LineGeometry& b = geometry_[i + 1];
      place_join(i, row, joins[i]);
      if (joins[i] == LineJoin::Break || !row.boxed || !b.boxed || row.page != b.page) {
        row = b;
        continue;
      }
      row.y0 = std::min(row.y0, b.y0);
      row.y1 = std::max(row.y1, b.y1);
      row.x1 = b.x1;
      row.right = std::max(row.right, b.right);
      row.height = std::max(row.height, b.height);
    }
  }

  // `row` is line i with the lines joined to it before.
  void place_join(std::size_t i, const LineGeometry& row, LineJoin& join) const {
    const LineGeometry& a = geometry_[i];
    const LineGeometry& b = geometry_[i + 1];
    if (!a.boxed || !b.boxed || a.page != b.page || !row.boxed || row.page != b.page) return;
    if (cell_wraps_onto(i)) {
      join = LineJoin::Direct;
      return;
    }
    const float h = std::max(std::max(row.height, b.height), 1.0f);
    if (b.x0 > row.right + 0.5f * h && std::abs(b.y0 - row.y0) < 0.5f * h) {
      join = LineJoin::Space;
      return;
    }
    if (join == LineJoin::Break && word_wraps_onto(i)) join = LineJoin::Direct;
    if (join == LineJoin::Break) return;
    const bool below = b.y0 + b.y1 > a.y0 + a.y1 + h;
    if (!below || b.x0 > a.x1 || a.x0 > b.x0 + 3 * h) join = LineJoin::Break;
  }

  template <typename Out>
  void append(std::size_t i, Out& out) const {
    const Kept& k = lines_[i];
    if (k.pooled) {
      for (std::size_t j = k.begin; j < k.begin + k.size; ++j) {
        append_utf8(out.text(), pool_chars_[j]);
        out.source(pool_index_[j]);
      }
      return;
    }
    out.text().append(text_.substr(k.byte, k.bytes));
    for (std::size_t j = k.begin; j < k.begin + k.size; ++j) out.source(j);
  }

 private:
  struct Kept {
    std::size_t begin = 0;  // source index, or pool offset when pooled
    std::size_t size = 0;
    std::size_t byte = 0;  // UTF-8 of an unpooled line in the source
    std::size_t bytes = 0;
    bool pooled = false;
  };

  std::u32string chars_of(std::size_t i) const {
    const Kept& k = lines_[i];
    if (k.pooled) return std::u32string(pool_chars_.substr(k.begin, k.size));
    return chars_from_utf8(text_.substr(k.byte, k.bytes));
  }

  // Whether the first `count` characters of line i are all below U+007F.
  bool head_is_ascii(std::size_t i, std::size_t count) const {
    const Kept& k = lines_[i];
    if (k.pooled) {
      for (std::size_t j = 0; j < count && j < k.size; ++j) {
        if (pool_chars_[k.begin + j] >= 0x7F) return false;
      }
      return true;
    }
    // While the bytes are ASCII, byte j is character j.
    const std::string_view bytes = text_.substr(k.byte, k.bytes);
    for (std::size_t j = 0; j < count && j < bytes.size(); ++j) {
      if (static_cast<unsigned char>(bytes[j]) >= 0x7F) return false;
    }
    return true;
  }

  // Whether line i + 1 is the rest of the cell that line i's last piece
  // stands in: the next line down, starting under that piece, and the two
  // make one whole identifier.
  bool cell_wraps_onto(std::size_t i) const {
    const LineGeometry& a = geometry_[i];
    const LineGeometry& b = geometry_[i + 1];
    const float h = std::max(std::max(a.height, b.height), 1.0f);
    const float gap = b.y0 - a.y1;
    if (gap < -0.3f * h || gap > 0.8f * h) return false;
    if (b.x0 < a.tail_x0 - 0.5f * h || b.x0 > a.tail_x0 + 0.5f * h) return false;
    // Most lines of a paragraph pass the geometry; their text is looked
    // at only when the next one begins in ASCII.
    if (!head_is_ascii(i + 1, b.head_end)) return false;
    const std::u32string line = chars_of(i);
    const std::u32string next = chars_of(i + 1);
    // The rest of a number or an address, nothing else.
    for (std::size_t j = 0; j < b.head_end; ++j) {
      if (next[j] >= 0x7F) return false;
    }
    return cell_line_continues(std::u32string_view(line).substr(a.tail_start),
                               std::u32string_view(next).substr(0, b.head_end));
  }

  // Whether line i ends in the middle of a Chinese word that line i + 1
  // finishes, as the page shows it: line i runs to the right edge of its
  // column, and line i + 1 is the next line of the same paragraph, in the
  // same size, just below and starting where line i starts (give or take an
  // indent). The text alone may have kept the break: a line that begins
  // "…CTAN：" reads like a field label, and a line of Latin words is short
  // by its count of characters. A table row, a numbered item or a field
  // label on the next line keeps its break, and so does a line with a gap
  // that parts two cells.
  bool word_wraps_onto(std::size_t i) const {
    const LineFacts& fa = facts_[i];
    const LineFacts& fb = facts_[i + 1];
    if (!is_reflow_han(fa.last) || !is_reflow_han(fb.first)) return false;
    if (fa.tabular || fb.tabular || fa.column_gap || fb.column_gap || fb.list_start ||
        fb.field_label)
      return false;
    const LineGeometry& a = geometry_[i];
    const LineGeometry& b = geometry_[i + 1];
    const float h = std::max(std::max(a.height, b.height), 1.0f);
    if (std::min(a.height, b.height) < 0.8f * h) return false;
    const float gap = b.y0 - a.y1;
    if (gap < -0.3f * h || gap > 0.8f * h) return false;
    if (b.x0 < a.x0 - 3 * h || b.x0 > a.x0 + 3 * h) return false;
    return a.right >= column_right(i) - h;
  }

  // The right edge of the column line i stands in: the furthest right any
  // line of its page reaches that starts about where it starts.
  float column_right(std::size_t i) const {
    const LineGeometry& a = geometry_[i];
    const float h = std::max(a.height, 1.0f);
    float right = a.right;
    // The neighbours of a paragraph are enough; a page's lines are near
    // each other in the text.
    const std::size_t from = i > 60 ? i - 60 : 0;
    const std::size_t to = std::min(geometry_.size(), i + 61);
    for (std::size_t k = from; k < to; ++k) {
      const LineGeometry& g = geometry_[k];
      if (g.boxed && g.page == a.page && std::abs(g.x0 - a.x0) <= 3 * h)
        right = std::max(right, g.right);
    }
    return right;
  }

  // line_ holds the characters of source bytes [byte, end).
  void add_line(std::size_t first, std::size_t byte, std::size_t end) {
    const std::u32string_view raw(line_);
    const std::u32string_view line = trim_end_white(raw);
    if (letter_spaced(line) || !valid_) {
      const std::u32string collapsed = collapse_letter_spacing(line);
      const std::u32string_view kept = trim_white(collapsed);
      if (kept.empty() || is_page_number(raw, byte, end)) return;
      add_pooled(first, raw, kept);
      return;
    }
    const std::u32string_view kept = trim_white(line);
    if (kept.empty() || is_page_number(raw, byte, end)) return;
    const std::size_t lead = static_cast<std::size_t>(kept.data() - raw.data());
    const Kept k{first + lead, kept.size(), byte + utf8_size(raw.substr(0, lead)), utf8_size(kept),
                 false};
    facts_.push_back(facts_of(kept, text_.substr(k.byte, k.bytes)));
    mark_table_row(raw, first);
    if (boxes_) {
      geometry_.push_back(geometry_of(kept, *boxes_, [&](std::size_t j) { return k.begin + j; }));
    }
    keep(k);
  }

  void mark_table_row(std::u32string_view raw, std::size_t first) {
    if (!boxes_) return;
    const std::size_t gaps = column_gaps(raw, first, *boxes_);
    facts_.back().column_gap = gaps > 0;
    if (gaps >= 2) facts_.back().tabular = true;
  }

  // Cleaning only removes characters, so the kept ones are a subsequence of
  // the raw line and can be matched back to it in one pass.
  void add_pooled(std::size_t first, std::u32string_view raw, std::u32string_view kept) {
    Kept k{pool_chars_.size(), 0, 0, 0, true};
    std::size_t want = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (want < kept.size() && raw[i] == kept[want]) {
        pool_chars_.push_back(raw[i]);
        pool_index_.push_back(first + i);
        ++want;
      }
    }
    k.size = want;
    const std::u32string_view chars(pool_chars_.data() + k.begin, k.size);
    k.bytes = utf8_size(chars);
    facts_.push_back(facts_of(chars));
    mark_table_row(raw, first);
    if (boxes_) {
      geometry_.push_back(
          geometry_of(chars, *boxes_, [&](std::size_t j) { return pool_index_[k.begin + j]; }));
    }
    keep(k);
  }

  void keep(const Kept& k) {
    lines_.push_back(k);
    kept_chars_ += k.size;
    kept_bytes_ += k.bytes;
  }

  // The page-number test sees the raw line.
  bool is_page_number(std::u32string_view raw, std::size_t byte, std::size_t end) const {
    if (valid_) return page_number_line_regex().is_match(text_.substr(byte, end - byte));
    return page_number_line_regex().is_match(utf8_from_chars(raw));
  }

  std::string_view text_;
  bool valid_;
  const std::vector<CharBox>* boxes_;
  std::u32string line_;  // the characters of the line being read
  std::vector<Kept> lines_;
  std::vector<LineFacts> facts_;
  std::vector<LineGeometry> geometry_;  // one per kept line, with boxes only
  std::size_t kept_chars_ = 0;
  std::size_t kept_bytes_ = 0;
  std::u32string pool_chars_;
  std::vector<std::size_t> pool_index_;
};

template <typename Append>
void join_lines(std::size_t count, const std::vector<LineJoin>& joins, Append&& append) {
  for (std::size_t i = 0; i < count; ++i) {
    append(i);
    const LineJoin join = i + 1 < count ? joins[i] : LineJoin::Break;
    if (join == LineJoin::Space) append.inserted(U' ');
    if (join == LineJoin::Break) append.inserted(U'\n');
  }
}

// The boxed road: each kept character and each inserted one goes to
// `sink` (source() with its source index, or kInsertedChar) as its UTF-8
// goes to sink.text().
template <typename Sink>
void reflow_boxed(std::string_view text, Sink& sink, const std::vector<CharBox>* boxes = nullptr) {
  const BoxedLines kept(text, boxes);
  std::vector<LineJoin> joins = plan_joins(kept.facts());
  kept.place_joins(joins);
  sink.reserve(kept.chars_bound(), kept.bytes_bound());
  struct Append {
    const BoxedLines& lines;
    Sink& sink;
    void operator()(std::size_t i) const { lines.append(i, sink); }
    void inserted(char32_t c) const {
      append_utf8(sink.text(), c);
      sink.source(kInsertedChar);
    }
  };
  join_lines(kept.count(), joins, Append{kept, sink});
}

}  // namespace

std::u32string collapse_letter_spacing(std::u32string_view line) {
  if (!letter_spaced(line)) return std::u32string(line);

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
  std::vector<LineFacts> facts;
  facts.reserve(lines.size());
  for (const auto& line : lines) facts.push_back(facts_of(line));
  return plan_joins(facts);
}

ReflowResult reflow_pdf_text(std::string_view text) {
  ReflowResult out;
  struct Sink {
    ReflowResult& out;
    // The index is 8 bytes a character: one reserved too large would take
    // fresh memory from the system on every call.
    void reserve(std::size_t chars, std::size_t bytes) {
      out.text.reserve(bytes);
      out.index_map.reserve(chars);
    }
    std::string& text() { return out.text; }
    void source(std::size_t index) { out.index_map.push_back(index); }
  } sink{out};
  reflow_boxed(text, sink);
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

namespace {

// The white space between two boxed characters of one line that stand a
// column gap apart (see column_gaps). They need not be level: the last
// line of a wrapped cell ends lower than the next cell begins.
bool parts_cells(const CharBox& a, const CharBox& b) {
  if (!a.has_box || !b.has_box || a.page != b.page) return false;
  const float height = std::min(a.y1 - a.y0, b.y1 - b.y0);
  return b.x0 - a.x1 >= kColumnGap * height;
}

// In a table row (two or more column gaps) each gap becomes a TAB, so
// that the row reads as cells under the header row's columns. A space is
// one byte as a TAB is: the text is changed in place.
void mark_cell_gaps(PdfText& doc) {
  std::vector<std::size_t> gaps;  // bytes of the line's gap spaces
  std::size_t ch = 0;
  const CharBox* before = nullptr;
  std::size_t pending = std::string::npos;  // byte of a space after `before`
  for (std::size_t byte = 0; byte <= doc.text.size(); ++ch) {
    if (byte == doc.text.size() || doc.text[byte] == '\n') {
      if (gaps.size() >= 2)
        for (std::size_t g : gaps) doc.text[g] = '\t';
      gaps.clear();
      before = nullptr;
      pending = std::string::npos;
      if (byte == doc.text.size()) break;
      ++byte;
      continue;
    }
    const std::size_t at = byte;
    const char32_t c = decode_utf8(doc.text, byte);
    const CharBox* box = ch < doc.chars.size() ? &doc.chars[ch] : nullptr;
    if (c == U' ') {
      if (before && pending == std::string::npos) pending = at;
      continue;
    }
    if (!box || !box->has_box) continue;
    if (before && pending != std::string::npos && parts_cells(*before, *box))
      gaps.push_back(pending);
    before = box;
    pending = std::string::npos;
  }
}

}  // namespace

PdfText build_pdf_document(const PdfText& pdf) {
  // The boxes go straight to their new places, without an index between.
  PdfText out;
  struct Sink {
    PdfText& out;
    const std::vector<CharBox>& boxes;
    // Both are upper bounds, mostly met: filled in by one call each.
    void reserve(std::size_t chars, std::size_t bytes) {
      out.text.reserve(bytes);
      out.chars.reserve(chars);
      prefer_huge_pages(out.chars.data(), out.chars.data() + out.chars.capacity());
      fill_in_pages(out.text.data(), out.text.data() + out.text.capacity());
      fill_in_pages(out.chars.data(), out.chars.data() + out.chars.capacity());
    }
    std::string& text() { return out.text; }
    void source(std::size_t index) {
      out.chars.push_back(index < boxes.size() ? boxes[index] : CharBox{});
    }
  } sink{out, pdf.chars};
  reflow_boxed(pdf.text, sink, &pdf.chars);
  out.pages = pdf.pages;
  mark_cell_gaps(out);
  return out;
}

}  // namespace ostrel
