// Printed rosters whose columns are aligned by white space: a header line
// with a number or identifier column and a person column, then rows that
// begin with a row number.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "rules/blocks.h"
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
  std::vector<std::string> texts;
  texts.reserve(tokens.size());
  for (const Token& t : tokens) texts.push_back(view_substring(view, t.start, t.end));

  std::vector<std::size_t> person_columns;
  bool marker = false;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (is_person_column_header(texts[i])) person_columns.push_back(i);
    marker = marker || is_one_of(texts[i], {"序", "号", "序号", "编号"});
  }
  bool identifier_first =
      is_one_of(texts[0], {"学号", "工号", "考号", "编号", "证件号", "准考证号", "证书编号"});
  if (texts.size() >= 3 && !person_columns.empty() && (marker || identifier_first)) {
    state = {true, std::move(person_columns), identifier_first};
    return;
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

}  // namespace

void detect_rosters(const TextView& view, Candidates& out) {
  std::u32string_view chars = view.chars;
  std::size_t n = chars.size();
  RosterState state;
  std::vector<Token> tokens;
  std::size_t token_start = n + 1;  // none open
  // One extra line feed after the text closes the last line.
  for (std::size_t i = 0; i <= n; ++i) {
    char32_t c = i < n ? chars[i] : U'\n';
    // A CR of a CR LF line end belongs to no token, so the last column of a
    // roster written with CR LF still holds its name.
    bool line_end_cr = c == U'\r' && (i + 1 >= n || chars[i + 1] == U'\n');
    if (is_roster_separator(c) || line_end_cr) {
      if (token_start <= n) tokens.push_back({token_start, i});
      token_start = n + 1;
      if (c == U'\n') {
        if (!tokens.empty()) read_roster_line(view, tokens, state, out);
        tokens.clear();
      }
    } else if (token_start > n) {
      token_start = i;
    }
  }
}

}  // namespace ostrel
