#include "detect/layout.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "text/line_joins.h"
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

// A sentence wrapped in the middle. Letters or digits on both sides are
// two words or numbers as often as one; the number and address joins
// (text/line_joins.h) decide where they make one identifier.
bool sentence_continues(Chars line, bool letter_spaced, Chars next) {
  if (!is_cjk_or_alnum(line.back())) return false;
  if (next.empty() || !is_cjk_or_alnum(next[0])) return false;
  if (is_ascii_alnum(line.back()) && is_ascii_alnum(next[0])) return false;
  if (!letter_spaced && looks_like_columns(line)) return false;
  return !is_numbered_item(next) && !is_label_line(next);
}

// Without the layout flag only a join that makes one whole identifier is
// made: an e-mail address, a URL or a checked number broken at a line end.
bool newline_stays(Chars line, bool letter_spaced, Chars next, bool layout) {
  if (line.empty() || is_white_space(line.back())) return true;
  if (number_continues(line, next) || address_continues(line, next)) return false;
  return !layout || !sentence_continues(line, letter_spaced, next);
}

// One line of the text without its line break: its bytes, its characters
// and the character position where it starts. The characters are a slice
// of the text's own when those are at hand, else decoded into `decoded`,
// whose buffer is kept from line to line.
struct Line {
  std::string_view bytes;
  Chars chars;
  std::size_t start = 0;
  std::u32string decoded;
};

// The lines of a text, read one at a time.
class LineReader {
 public:
  // Decodes each line as it is read.
  explicit LineReader(std::string_view text) : text_(text) {}
  // Takes each line's characters from the view of the text, and finds a
  // line's end among them alone.
  explicit LineReader(const TextView& view) : text_(view.text), view_(&view) {}

  std::string_view text() const { return text_; }

  // The line beginning at byte `byte`, character `start`.
  void read(std::size_t byte, std::size_t start, Line& line) const {
    line.start = start;
    if (view_) {
      const Chars chars = view_->chars;
      const std::size_t stop = std::min(chars.find(U'\n', start), chars.size());
      line.chars = chars.substr(start, stop - start);
      line.bytes = text_.substr(byte, view_->byte_at_char(stop) - byte);
      return;
    }
    const std::size_t end = std::min(text_.find('\n', byte), text_.size());
    line.bytes = text_.substr(byte, end - byte);
    line.decoded.resize(count_chars(line.bytes));
    std::size_t i = 0;
    for (char32_t& c : line.decoded) c = decode_utf8(line.bytes, i);
    line.chars = line.decoded;
  }

 private:
  std::string_view text_;
  const TextView* view_ = nullptr;
};

// The repaired text as it is written. Until the first drop the repair
// equals the input, so nothing is written: on a text with nothing to
// repair (most texts) no copy of it is made at all, and otherwise the
// unchanged beginning is copied in one piece at the first drop.
class Output {
 public:
  explicit Output(std::string_view input) : input_(input) {}

  bool changed() const { return changed_; }
  // Something is dropped at byte `byte`, character `pos` of the input.
  void drop_at(std::size_t byte, std::size_t pos) {
    if (changed_) return;
    changed_ = true;
    // Characters are only dropped: the input's length is enough.
    out_.text.reserve(input_.size());
    out_.text.append(input_.substr(0, byte));
    out_.map.append_run(0, pos);
  }
  // The bytes and characters of a line kept whole.
  void keep_line(const Line& line) {
    if (!changed_) return;
    out_.text.append(line.bytes);
    out_.map.append_run(line.start, line.chars.size());
  }
  // The line break at byte `byte`, character `pos` is dropped: the next
  // line joins this one at the repaired text's current end.
  void drop_line_break(std::size_t byte, std::size_t pos) {
    drop_at(byte, pos);
    out_.joins.push_back(out_.map.size());
  }
  void keep_char(char32_t c, std::size_t pos) {
    if (!changed_) return;
    append_utf8(out_.text, c);
    out_.map.push_back(pos);
  }
  std::optional<NormalizedText> result() {
    if (!changed_) return std::nullopt;
    return std::move(out_);
  }

 private:
  std::string_view input_;
  NormalizedText out_;
  bool changed_ = false;
};

void copy_line(const Line& line, bool letter_spaced, Output& out, std::size_t line_byte) {
  if (!letter_spaced) {
    out.keep_line(line);
    return;
  }
  const Chars chars = line.chars;
  // For each position, the nearest non-white-space character after it.
  std::vector<char32_t> next_solid(chars.size() + 1, 0);
  for (std::size_t i = chars.size(); i > 0; --i) {
    next_solid[i - 1] = is_white_space(chars[i - 1]) ? next_solid[i] : chars[i - 1];
  }
  char32_t prev_solid = 0;
  std::size_t byte = line_byte;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    bool space = c == U' ' || c == U'\u3000';
    if (space && prev_solid && is_cjk_or_digit(prev_solid) && next_solid[i] &&
        is_cjk_or_digit(next_solid[i])) {
      out.drop_at(byte, line.start + i);
      byte += utf8_length(c);
      continue;
    }
    if (!is_white_space(c)) prev_solid = c;
    out.keep_char(c, line.start + i);
    byte += utf8_length(c);
  }
}

std::optional<NormalizedText> normalize_lines(const LineReader& reader, bool layout) {
  const std::string_view text = reader.text();
  Output out(text);
  // Two lines that trade places; they stay where they are, as a line's
  // characters may point into its own buffer.
  Line lines[2];
  Line* line = &lines[0];
  Line* next = &lines[1];
  reader.read(0, 0, *line);
  std::size_t byte = 0;
  bool letter_spaced = is_letter_spaced(line->chars);
  while (true) {
    copy_line(*line, letter_spaced, out, byte);
    const std::size_t newline_byte = byte + line->bytes.size();
    const std::size_t newline = line->start + line->chars.size();
    if (newline_byte >= text.size()) break;
    reader.read(newline_byte + 1, newline + 1, *next);
    if (newline_stays(line->chars, letter_spaced, next->chars, layout)) {
      out.keep_char(U'\n', newline);
    } else {
      out.drop_line_break(newline_byte, newline);
    }
    byte = newline_byte + 1;
    std::swap(line, next);
    letter_spaced = is_letter_spaced(line->chars);
  }
  return out.result();
}

// The last character of non-empty valid UTF-8, and the byte where it starts.
char32_t last_char(std::string_view s, std::size_t& start) {
  start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t i = start;
  return decode_utf8(s, i);
}

}  // namespace

void PositionMap::append_run(std::size_t input, std::size_t count) {
  if (count == 0) return;
  const bool continues =
      !runs_.empty() && runs_.back().input + (size_ - runs_.back().start) == input;
  if (!continues) runs_.push_back({static_cast<uint32_t>(size_), static_cast<uint32_t>(input)});
  size_ += count;
}

std::size_t PositionMap::operator[](std::size_t i) const {
  auto run = std::upper_bound(runs_.begin(), runs_.end(), i,
                              [](std::size_t v, const Run& r) { return v < r.start; });
  --run;
  return run->input + (i - run->start);
}

std::vector<std::size_t> PositionMap::positions() const {
  std::vector<std::size_t> out;
  out.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i) out.push_back((*this)[i]);
  return out;
}

PositionMap compose(const PositionMap& outer, const PositionMap& inner) {
  PositionMap out;
  const auto& runs = outer.runs();
  const auto& through = inner.runs();
  std::size_t r = 0;
  for (std::size_t j = 0; j < runs.size(); ++j) {
    const std::size_t end = j + 1 < runs.size() ? runs[j + 1].start : outer.size();
    std::size_t left = end - runs[j].start;
    std::size_t mid = runs[j].input;
    // Outer runs rise through inner's text, so the inner run only moves on.
    while (left > 0) {
      while (r + 1 < through.size() && through[r + 1].start <= mid) ++r;
      const std::size_t inner_end = r + 1 < through.size() ? through[r + 1].start : inner.size();
      const std::size_t take = std::min(left, inner_end - mid);
      out.append_run(through[r].input + (mid - through[r].start), take);
      mid += take;
      left -= take;
    }
  }
  return out;
}

std::optional<NormalizedText> normalize_layout(std::string_view text, bool layout) {
  return normalize_lines(LineReader(text), layout);
}

bool has_blank_line_wrapping(std::string_view text) {
  std::size_t pieces = 0;
  std::size_t open_ended = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t sep = text.find("\n\n", pos);
    std::size_t end = sep == std::string_view::npos ? text.size() : sep;
    std::string_view piece = text.substr(pos, end - pos);
    char32_t last = 0;
    while (!piece.empty()) {
      std::size_t at = 0;
      last = last_char(piece, at);
      if (!is_white_space(last)) break;
      piece = piece.substr(0, at);
    }
    if (!piece.empty()) {
      ++pieces;
      if (is_cjk(last) || is_ascii_alnum(last)) ++open_ended;
    }
    if (sep == std::string_view::npos) break;
    pos = sep + 2;
  }
  return pieces >= 8 && 10 * open_ended >= 6 * pieces;
}

NormalizedText collapse_blank_lines(std::string_view text) {
  constexpr std::string_view kIdeographicSpace = "\u3000";
  NormalizedText out;
  out.text.reserve(text.size());
  std::size_t byte = 0;
  std::size_t pos = 0;
  while (byte < text.size()) {
    // Everything up to and with the next line break is kept as it is.
    const std::size_t newline = text.find('\n', byte);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    const std::string_view kept = text.substr(byte, end - byte);
    const std::size_t count = count_chars(kept);
    out.text.append(kept);
    out.map.append_run(pos, count);
    byte = end;
    pos += count;
    if (newline == std::string_view::npos) break;
    std::size_t run_byte = byte;
    std::size_t run_pos = pos;
    bool blank_line = false;
    while (run_byte < text.size()) {
      if (text[run_byte] == '\n' || text[run_byte] == ' ') {
        blank_line |= text[run_byte] == '\n';
        ++run_byte;
      } else if (text.substr(run_byte).starts_with(kIdeographicSpace)) {
        run_byte += kIdeographicSpace.size();
      } else {
        break;
      }
      ++run_pos;
    }
    if (blank_line) {
      byte = run_byte;
      pos = run_pos;
    }
  }
  return out;
}

namespace {

// The repair of `text`, whose lines `reader` reads.
std::optional<NormalizedText> repair_lines(const LineReader& reader, bool layout) {
  const std::string_view text = reader.text();
  if (!layout || !has_blank_line_wrapping(text)) return normalize_lines(reader, layout);
  NormalizedText collapsed = collapse_blank_lines(text);
  std::optional<NormalizedText> joined = normalize_layout(collapsed.text, true);
  if (!joined) return collapsed;
  joined->map = compose(joined->map, collapsed.map);
  return joined;
}

}  // namespace

std::optional<NormalizedText> repair_layout(std::string_view text, bool layout) {
  return repair_lines(LineReader(text), layout);
}

std::optional<NormalizedText> repair_layout(const TextView& view, bool layout) {
  return repair_lines(LineReader(view), layout);
}

}  // namespace ostrel
