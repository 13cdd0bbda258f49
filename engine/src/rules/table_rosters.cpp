// Printed rosters whose columns are aligned by white space: a header line
// with a number or identifier column and a person column, then rows that
// begin with a row number.
#include "rules/table_rosters.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "rules/blocks.h"
#include "rules/name_starts.h"
#include "rules/part_blocks.h"
#include "rules/rule_context.h"
#include "rules/table_columns.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

struct Token {
  std::size_t start;
  std::size_t end;
};

struct RosterState {
  bool seen_header = false;
  std::vector<std::size_t> person_columns;
  bool identifier_first = false;
};

bool is_roster_separator(char32_t c) {
  return c == U'\t' || c == U'\n' || c == U' ' || c == U'\u3000';
}

bool is_roster_name(std::u32string_view token) {
  if (token.size() < 2 || token.size() > 5) return false;
  if (!std::all_of(token.begin(), token.end(), [](char32_t c) { return is_cjk(c) || c == U'·'; })) {
    return false;
  }
  return !starts_with_person_stop_word(utf8_from_chars(token));
}

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

void read_roster_line(const TextView& view, const std::vector<Token>& tokens, RosterState& state,
                      Candidates& out) {
  std::u32string_view chars = view.chars;
  auto text = [&](const Token& t) { return view.slice(t.start, t.end); };

  // A header has three tokens or more, a row-number marker or an
  // identifier first, and a person column; the person test, the dearest,
  // comes last.
  if (tokens.size() >= 3) {
    bool identifier_first = is_one_of(
        text(tokens[0]), {"学号", "工号", "考号", "编号", "证件号", "准考证号", "证书编号"});
    bool marker = std::any_of(tokens.begin(), tokens.end(), [&](const Token& t) {
      return is_one_of(text(t), {"序", "号", "序号", "编号"});
    });
    if (marker || identifier_first) {
      std::vector<std::size_t> person_columns;
      for (std::size_t i = 0; i < tokens.size(); ++i)
        if (is_person_column_header(text(tokens[i]))) person_columns.push_back(i);
      if (!person_columns.empty()) {
        state = {true, std::move(person_columns), identifier_first};
        return;
      }
    }
  }
  if (!state.seen_header) return;
  const Token& first = tokens[0];
  if (!std::all_of(chars.begin() + first.start, chars.begin() + first.end, is_ascii_digit)) return;

  if (state.identifier_first && first.end - first.start >= 6) {
    out.push_back({first.start, first.end, Kind::OtherId, Source::Rule});
  }
  for (std::size_t p : state.person_columns) {
    if (p >= tokens.size()) continue;
    const Token& t = tokens[p];
    if (is_roster_name(chars.substr(t.start, t.end - t.start))) {
      out.push_back({t.start, t.end, Kind::Person, Source::Rule});
    }
  }
}

bool is_roster_mark(char32_t c) {
  return kRosterMarks.find(c) != std::u32string_view::npos;
}

// Whether a line can be a roster header: every marker and every identifier
// word of a header holds 序 or 号.
bool may_be_header_line(std::u32string_view line) {
  for (char32_t c : line)
    if (is_roster_mark(c)) return true;
  return false;
}

// Whether the roster mark at `mark`, in the line [line_start, line_end),
// stands where a header needs one: in a marker token (序, 号, 序号, 编号)
// or in the line's first token (an identifier word such as 工号). The
// token is cut at every CR as well, which never merges two tokens and
// leaves those words whole. `end` is set to the end of the token.
bool mark_may_open_header(std::u32string_view chars, std::size_t line_start, std::size_t line_end,
                          std::size_t mark, std::size_t& end) {
  auto cut = [](char32_t c) { return is_roster_separator(c) || c == U'\r'; };
  std::size_t start = mark;
  while (start > line_start && !cut(chars[start - 1])) --start;
  end = mark + 1;
  while (end < line_end && !cut(chars[end])) ++end;
  const std::u32string_view token = chars.substr(start, end - start);
  if (token == U"序" || token == U"号" || token == U"序号" || token == U"编号") return true;
  while (start > line_start && cut(chars[start - 1])) --start;
  return start == line_start;
}

// Reads the lines that begin from `line_start` to `last` (both inclusive);
// gives where the next line begins.
std::size_t read_roster_lines(const TextView& view, std::size_t line_start, std::size_t last,
                              RosterState& state, Candidates& out) {
  std::u32string_view chars = view.chars;
  std::size_t n = chars.size();
  std::vector<Token> tokens;
  while (line_start <= last) {
    std::size_t lf = chars.find(U'\n', line_start);
    std::size_t line_end = lf == std::u32string_view::npos ? n : lf;
    // Before the first header only a header line can matter.
    if (!state.seen_header &&
        !may_be_header_line(chars.substr(line_start, line_end - line_start))) {
      line_start = line_end + 1;
      continue;
    }
    tokens.clear();
    std::size_t token_start = n + 1;  // none open
    // The line feed (or the end of the text) closes the last token.
    for (std::size_t i = line_start; i <= line_end; ++i) {
      char32_t c = i < line_end ? chars[i] : U'\n';
      // A CR of a CR LF line end belongs to no token, so the last column of
      // a roster written with CR LF still holds its name.
      bool line_end_cr = c == U'\r' && (i + 1 >= n || chars[i + 1] == U'\n');
      if (is_roster_separator(c) || line_end_cr) {
        if (token_start <= n) tokens.push_back({token_start, i});
        token_start = n + 1;
      } else if (token_start > n) {
        token_start = i;
      }
    }
    if (!tokens.empty()) read_roster_line(view, tokens, state, out);
    line_start = line_end + 1;
  }
  return line_start;
}

// Before the first header only the lines holding a roster mark can
// matter, and of those only the lines where a mark stands in a marker token
// or in the first token: they are found from the index's list (its marks
// from `first` to before `last`), each read once, until one is a header.
// The lines before `read_to` have been read; gives how far they now have.
std::size_t read_marked_lines(const TextView& view, std::span<const StartPosition> listed,
                              std::size_t first, std::size_t last, std::size_t read_to,
                              RosterState& state, Candidates& out) {
  const std::u32string_view chars = view.chars;
  for (std::size_t k = first; k < last && !state.seen_header; ++k) {
    const std::size_t mark = listed[k];
    if (mark < read_to || !is_roster_mark(chars[mark])) continue;
    const std::size_t before = chars.rfind(U'\n', mark);
    const std::size_t line_start = before == std::u32string_view::npos ? 0 : before + 1;
    const std::size_t lf = chars.find(U'\n', mark);
    const std::size_t line_end = lf == std::u32string_view::npos ? chars.size() : lf;
    // Each token is looked at once, for its first mark.
    bool may_head = false;
    std::size_t token_end = line_start;
    for (std::size_t j = k; j < listed.size() && listed[j] < line_end && !may_head; ++j)
      if (listed[j] >= token_end && is_roster_mark(chars[listed[j]]))
        may_head = mark_may_open_header(chars, line_start, line_end, listed[j], token_end);
    if (may_head) read_roster_lines(view, line_start, line_start, state, out);
    read_to = line_end + 1;
  }
  return read_to;
}

// Over a large text, the lines that begin in a part are read with it, to
// their ends wherever those are; the next part goes on from the line after.
class RosterPartBlock : public PartBlock {
 public:
  void run(const TextView& view, const StartIndex& starts, TextPart part,
           Candidates& out) override {
    if (!state_.seen_header && starts.dense_listed()) {
      const std::span<const StartPosition> listed = starts.of(kNameMarks);
      const auto first = std::lower_bound(listed.begin(), listed.end(), part.from);
      const auto last = std::lower_bound(first, listed.end(), part.to);
      next_line_ = read_marked_lines(view, listed, first - listed.begin(), last - listed.begin(),
                                     next_line_, state_, out);
      if (!state_.seen_header) return;
    }
    if (next_line_ < part.to)
      next_line_ = read_roster_lines(view, next_line_, part.to - 1, state_, out);
  }
  // The empty line after a final line feed, as the whole-text walk reads it.
  void finish(const TextView& view, const StartIndex& starts, Candidates& out) override {
    if (state_.seen_header || !starts.dense_listed())
      read_roster_lines(view, next_line_, view.size(), state_, out);
  }

 private:
  RosterState state_;
  std::size_t next_line_ = 0;  // the lines before have been read
};

}  // namespace

void detect_rosters(const TextView& view, const StartIndex& starts, Candidates& out) {
  RosterState state;
  const std::size_t n = view.size();
  if (!starts.dense_listed()) {
    read_roster_lines(view, 0, n, state, out);
    return;
  }
  const std::span<const StartPosition> listed = starts.of(kNameMarks);
  const std::size_t read_to = read_marked_lines(view, listed, 0, listed.size(), 0, state, out);
  if (state.seen_header) read_roster_lines(view, read_to, n, state, out);
}

std::unique_ptr<PartBlock> roster_part_block() {
  return std::make_unique<RosterPartBlock>();
}

}  // namespace ostrel
