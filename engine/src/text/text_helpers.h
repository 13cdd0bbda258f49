// Small string routines shared across the engine: trims of given character
// sets, leading runs of a set, the plain-number test. Trims return views
// into their argument and never fail.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

std::string_view trim_whitespace(std::string_view s);
std::string_view trim_start_whitespace(std::string_view s);
std::string_view trim_end_whitespace(std::string_view s);
std::string_view trim_char(std::string_view s, char32_t c);
std::string_view trim_quotes(std::string_view s);
std::string_view trim_trailing_numerals(std::string_view s);
std::string_view trim_trailing_space_commas(std::string_view s);
std::string_view trim_leading_function_words(std::string_view s);
std::string_view trim_leading_ordinals(std::string_view s);
std::string_view trim_leading_counts(std::string_view s);
std::string_view trim_leading_money_words(std::string_view s);

// Generic trims by a predicate on characters.
std::string_view trim_start_if(std::string_view s, bool (*pred)(char32_t));
std::string_view trim_end_if(std::string_view s, bool (*pred)(char32_t));
// Trims by a set of characters given as UTF-8 text.
std::string_view trim_start_set(std::string_view s, std::u32string_view set);
std::string_view trim_end_set(std::string_view s, std::u32string_view set);

bool is_plain_number(std::string_view s);

// Appends the leading characters that are Chinese numerals (零〇一二两三…萬).
void take_numeral_prefix(std::u32string_view chars, std::string& out);
std::string take_numeral_prefix(std::u32string_view chars);
// Appends the characters up to, not including, the first separator
// (、，,。；;：: LF （(）)); the whole run when none occurs.
void take_punct_prefix(std::u32string_view chars, std::string& out);

// The words of a "|"-separated list, in order (empty words kept).
std::vector<std::string_view> split_bar_list(std::string_view list);

// Whether a byte may stand in the local part of an e-mail address, before
// its "@": an ASCII letter or digit, or one of . _ % + -.
inline bool is_mail_local_byte(char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '.' ||
         b == '_' || b == '%' || b == '+' || b == '-';
}

// Calls f(line) for each line of `text`: split at LF, a CR just before an
// LF dropped (a CR that ends the text stays); a final LF ends the last line
// and begins none.
template <typename F>
void for_each_line(std::string_view text, F&& f) {
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t lf = std::min(text.find('\n', from), text.size());
    std::string_view line = text.substr(from, lf - from);
    if (lf < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    f(line);
    from = lf + 1;
  }
}

// The lines of a built-in list text, without a trailing CR; comment lines
// (starting with "#") are left out.
std::vector<std::string_view> list_lines(std::string_view text);

// Whether `s` starts with a word of a "|"-separated list (plain prefix test).
bool starts_with_any(std::string_view s, std::string_view bar_list);

}  // namespace ostrel
