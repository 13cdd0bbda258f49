// Unicode helpers: UTF-8 decoding and encoding, White_Space, CJK and Han
// tests, ASCII tests and the general alphanumeric test.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the character at byte offset i and advances i past it. Invalid
// sequences yield U+FFFD and advance by one byte.
char32_t decode_utf8(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t c);
// Bytes of the UTF-8 form of a Unicode scalar value.
constexpr std::size_t utf8_length(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}
std::string utf8_from_char(char32_t c);
std::string utf8_from_chars(std::u32string_view chars);
std::u32string chars_from_utf8(std::string_view s);
// Number of Unicode scalar values of valid UTF-8 text.
std::size_t count_chars(std::string_view s);

bool is_valid_utf8(std::string_view s);
// A copy with every invalid sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view s);
// `s` itself when it is valid UTF-8, else its repaired copy, kept in
// `storage`.
std::string_view valid_utf8(std::string_view s, std::string& storage);

// The White_Space property.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// CJK ideograph, U+4E00 to U+9FFF.
constexpr bool is_cjk(char32_t c) {
  return c >= 0x4E00 && c <= 0x9FFF;
}
// The narrower range U+4E00 to U+9DFF, used where a Part names it.
constexpr bool is_cjk_narrow(char32_t c) {
  return c >= 0x4E00 && c <= 0x9DFF;
}
// The Han script (wider than the CJK range): ideographs of every block,
// radicals, 々 and 〇.
bool is_han(char32_t c);

// Whether `c` is one of the characters of `set`.
inline bool in_char_set(std::u32string_view set, char32_t c) {
  return set.find(c) != std::u32string_view::npos;
}

constexpr bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_ascii_upper(char32_t c) {
  return c >= 'A' && c <= 'Z';
}
constexpr bool is_ascii_lower(char32_t c) {
  return c >= 'a' && c <= 'z';
}
constexpr bool is_ascii_alpha(char32_t c) {
  return is_ascii_upper(c) || is_ascii_lower(c);
}
constexpr bool is_ascii_alnum(char32_t c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr char32_t ascii_lower(char32_t c) {
  return is_ascii_upper(c) ? c + 32 : c;
}
constexpr char32_t ascii_upper(char32_t c) {
  return is_ascii_lower(c) ? c - 32 : c;
}
// The word in ASCII small letters, or empty for a word with characters
// beyond ASCII (for looking it up in word lists).
std::string ascii_lower_word(std::u32string_view word);

// Letters and numbers of any script (general categories L* and N*).
bool is_alphanumeric(char32_t c);
bool is_alphabetic(char32_t c);
// Any decimal digit (category Nd), full-width ones included.
bool is_decimal_digit(char32_t c);
// Value of a decimal digit of any script, -1 when c is none.
int decimal_digit_value(char32_t c);
// A word character as the pattern dialect sees it (\w): letters, marks,
// numbers and connector punctuation.
bool is_word_char(char32_t c);

}  // namespace ostrel
